// The 3D scene: sky, ground with a metre grid and a finer one around the
// take-off spot, a height scale beside it, the craft, its shadow, a line
// down to the ground, the flown trail, and the camera (orbited by the mouse,
// and following the craft when asked).
import {
  BufferAttribute,
  BufferGeometry,
  CanvasTexture,
  CircleGeometry,
  Color,
  DirectionalLight,
  Fog,
  GridHelper,
  Group,
  HemisphereLight,
  Line,
  LineBasicMaterial,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  Sprite,
  SpriteMaterial,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

import { buildCraft, FEET_DEPTH, showDrives } from './craft_model.js';

const GROUND_Y = -FEET_DEPTH;
const SCALE_HEIGHT = 10; // m
// The height scale stands on the ground this far from the craft's spot
// below it (left of and ahead along the heading at power-on), moving with
// it.
const SCALE_OFFSET = new Vector3(-0.5, 0, -0.4);

function textSprite(text, height) {
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 48;
  const g = canvas.getContext('2d');
  g.font = '600 30px system-ui, sans-serif';
  g.fillStyle = '#2a3340';
  g.textBaseline = 'middle';
  g.fillText(text, 6, 24);
  const sprite = new Sprite(new SpriteMaterial({ map: new CanvasTexture(canvas), depthWrite: false }));
  sprite.scale.set(height * (128 / 48), height, 1);
  return sprite;
}

// A pole with a tick each 10 cm, longer each half metre, labelled at 0.5 m
// and each metre.
function heightScale() {
  const scale = new Group();
  const material = new MeshStandardMaterial({ color: 0x4a5668 });
  const pole = new Mesh(new PlaneGeometry(0.006, SCALE_HEIGHT), material);
  pole.position.y = GROUND_Y + SCALE_HEIGHT / 2;
  scale.add(pole);
  for (let cm = 10; cm <= SCALE_HEIGHT * 100; cm += 10) {
    const major = cm % 50 === 0;
    const tick = new Mesh(new PlaneGeometry(major ? 0.06 : 0.03, 0.004), material);
    tick.position.set(major ? 0.03 : 0.015, cm / 100, 0);
    scale.add(tick);
    if (cm % 100 === 0 || cm === 50) {
      // labelled at 0.5 m and each metre
      const label = textSprite(`${(cm / 100).toFixed(1)} m`, 0.045);
      label.position.set(0.13, cm / 100, 0);
      scale.add(label);
    }
  }
  return scale;
}

export class FlightScene {
  constructor(container) {
    this.renderer = new WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    container.appendChild(this.renderer.domElement);

    const scene = new Scene();
    scene.background = new Color(0xdfe8f1);
    scene.fog = new Fog(0xdfe8f1, 12, 40);
    scene.add(new HemisphereLight(0xffffff, 0x8a8f80, 1.6));
    const sun = new DirectionalLight(0xffffff, 1.6);
    sun.position.set(3, 6, 2);
    scene.add(sun);

    const ground = new Mesh(new PlaneGeometry(200, 200), new MeshStandardMaterial({ color: 0xc9d2bf, roughness: 1 }));
    ground.rotation.x = -Math.PI / 2;
    ground.position.y = GROUND_Y - 0.001;
    scene.add(ground);
    const metres = new GridHelper(40, 40, 0x6d7a66, 0x98a590);
    metres.position.y = GROUND_Y;
    scene.add(metres);
    const tenths = new GridHelper(2, 20, 0x98a590, 0xadb8a6);
    tenths.position.y = GROUND_Y + 0.0005;
    scene.add(tenths);
    this.heightScale = heightScale();
    scene.add(this.heightScale);

    this.model = buildCraft();
    scene.add(this.model.craft);

    this.shadow = new Mesh(
      new CircleGeometry(0.05, 32),
      new MeshBasicMaterial({ color: 0x000000, transparent: true, opacity: 0.25, depthWrite: false }),
    );
    this.shadow.rotation.x = -Math.PI / 2;
    scene.add(this.shadow);
    this.dropLine = new Line(new BufferGeometry(), new LineBasicMaterial({ color: 0x55606e, transparent: true, opacity: 0.6 }));
    this.dropLine.geometry.setAttribute('position', new BufferAttribute(new Float32Array(6), 3));
    scene.add(this.dropLine);

    this.trailPoints = new Float32Array(3 * 1024);
    this.trailCount = 0;
    this.trail = new Line(new BufferGeometry(), new LineBasicMaterial({ color: 0x1c7ed6 }));
    this.trail.geometry.setAttribute('position', new BufferAttribute(this.trailPoints, 3));
    this.trail.frustumCulled = false;
    scene.add(this.trail);

    this.camera = new PerspectiveCamera(45, 1, 0.005, 400);
    this.camera.position.set(0.35, 0.3, 0.6);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(0, 0, 0);
    this.controls.maxPolarAngle = Math.PI * 0.495;
    this.controls.minDistance = 0.08;
    this.controls.update();
    // Set when the camera moved or the window changed: the scene needs
    // drawing again even with the same frame.
    this.changed = true;
    this.controls.addEventListener('change', () => {
      this.changed = true;
    });
    this.follow = true;
    this.scene = scene;
    this.resize();
    window.addEventListener('resize', () => this.resize());
  }

  resize() {
    const w = window.innerWidth;
    const h = window.innerHeight;
    this.renderer.setSize(w, h);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    this.changed = true;
  }

  // Adds the next point of the trail (a scene point), drawn once shown.
  addTrailPoint(point) {
    if (3 * (this.trailCount + 1) > this.trailPoints.length) {
      const bigger = new Float32Array(this.trailPoints.length * 2);
      bigger.set(this.trailPoints);
      this.trailPoints = bigger;
      this.trail.geometry.setAttribute('position', new BufferAttribute(this.trailPoints, 3));
    }
    this.trailPoints.set([point.x, point.y, point.z], 3 * this.trailCount);
    this.trailCount++;
    this.trail.geometry.attributes.position.needsUpdate = true;
  }

  // Draws the trail's first `count` points.
  showTrail(count) {
    this.trail.geometry.setDrawRange(0, Math.min(count, this.trailCount));
  }

  // Places the craft (scene position, scene rotation), its shadow and drop
  // line, and moves the camera with it when following.
  placeCraft(position, rotation) {
    const craft = this.model.craft;
    const moved = position.clone().sub(craft.position);
    craft.position.copy(position);
    craft.rotation.copy(rotation);
    craft.updateMatrixWorld(true);
    this.shadow.position.set(position.x, GROUND_Y + 0.001, position.z);
    this.heightScale.position.set(position.x + SCALE_OFFSET.x, 0, position.z + SCALE_OFFSET.z);
    const line = this.dropLine.geometry.attributes.position;
    line.setXYZ(0, position.x, position.y, position.z);
    line.setXYZ(1, position.x, GROUND_Y, position.z);
    line.needsUpdate = true;
    this.dropLine.geometry.computeBoundingSphere();
    if (this.follow) {
      this.camera.position.add(moved);
      this.controls.target.copy(position);
    }
  }

  // The frame's propellers, their blur and the LEDs.
  showDrives(frame, phases) {
    showDrives(this.model, frame, phases);
  }

  render() {
    this.controls.update();
    this.renderer.render(this.scene, this.camera);
    this.changed = false;
  }
}
