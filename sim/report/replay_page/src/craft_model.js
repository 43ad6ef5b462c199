// The craft drawn at its true size: a frame with four arms, four motors
// with two-blade propellers, the two status LEDs at the front, and a mark
// on the nose. Model axes: X right, Y up, Z back; the origin is the centre
// of mass, which the log's position and altitude describe.
import {
  BoxGeometry,
  CircleGeometry,
  ConeGeometry,
  CylinderGeometry,
  DoubleSide,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  SphereGeometry,
} from 'three';

// Centre to motor shaft (m), the rotor plane above the centre of mass, the
// propeller's diameter, and how far the feet reach below the centre of
// mass (the craft rests on them at altitude 0).
export const ARM_LENGTH = 0.045;
const ROTOR_HEIGHT = 0.008;
const PROP_DIAMETER = 0.055;
export const FEET_DEPTH = 0.012;

// Motor m's shaft in model axes: 0 left-front, 1 left-back, 2 right-front, 3 right-back.
export function motorOffset(m) {
  const d = ARM_LENGTH / Math.SQRT2;
  const side = m < 2 ? -1 : 1; // left is -X
  const end = m % 2 === 0 ? -1 : 1; // front is -Z
  return [side * d, ROTOR_HEIGHT, end * d];
}

const LED_COLOURS = [0x3d7dff, 0xff3b30];

export function buildCraft() {
  const craft = new Group();
  craft.name = 'craft';
  const frameMaterial = new MeshStandardMaterial({ color: 0x2b2f36, roughness: 0.6, metalness: 0.2 });
  const frontArmMaterial = new MeshStandardMaterial({ color: 0xd9480f, roughness: 0.5 });
  const motorMaterial = new MeshStandardMaterial({ color: 0x9aa3ad, roughness: 0.3, metalness: 0.7 });

  const body = new Mesh(new BoxGeometry(0.026, 0.008, 0.036), frameMaterial);
  craft.add(body);
  const nose = new Mesh(new ConeGeometry(0.004, 0.012, 12), frontArmMaterial);
  nose.rotation.x = -Math.PI / 2; // the cone's tip along -Z
  nose.position.set(0, 0.002, -0.024);
  craft.add(nose);

  const motors = [];
  const props = [];
  const discs = [];
  for (let m = 0; m < 4; m++) {
    const [x, y, z] = motorOffset(m);
    const arm = new Mesh(new BoxGeometry(0.004, 0.003, ARM_LENGTH), m % 2 === 0 ? frontArmMaterial : frameMaterial);
    arm.position.set(x / 2, 0, z / 2);
    arm.rotation.y = Math.atan2(x, z);
    craft.add(arm);

    const motor = new Group();
    motor.name = `motor${m}`;
    motor.position.set(x, y, z);
    const can = new Mesh(new CylinderGeometry(0.0035, 0.0035, 0.009, 16), motorMaterial);
    can.position.y = -0.0045;
    motor.add(can);
    // A leg from under the motor can down to the ground at altitude 0.
    const legLength = ROTOR_HEIGHT + FEET_DEPTH - 0.009;
    const foot = new Mesh(new CylinderGeometry(0.0012, 0.0012, legLength, 6), frameMaterial);
    foot.position.y = -0.009 - legLength / 2;
    motor.add(foot);

    const prop = new Group();
    prop.position.y = 0.001;
    const bladeMaterial = new MeshStandardMaterial({ color: m % 2 === 0 ? 0xf2f2f2 : 0x222222, roughness: 0.4 });
    const blades = new Mesh(new BoxGeometry(PROP_DIAMETER, 0.0008, 0.006), bladeMaterial);
    prop.add(blades);
    motor.add(prop);

    const disc = new Mesh(
      new CircleGeometry(PROP_DIAMETER / 2, 40),
      new MeshBasicMaterial({ color: 0xbfd7ff, transparent: true, opacity: 0, side: DoubleSide, depthWrite: false }),
    );
    disc.rotation.x = -Math.PI / 2;
    disc.position.y = 0.0012;
    motor.add(disc);

    craft.add(motor);
    motors.push(motor);
    props.push(prop);
    discs.push(disc);
  }

  const leds = LED_COLOURS.map((colour, i) => {
    const led = new Mesh(
      new SphereGeometry(0.0022, 12, 8),
      new MeshStandardMaterial({ color: 0x202020, emissive: colour, emissiveIntensity: 0 }),
    );
    led.name = `led${i + 1}`;
    led.position.set(i === 0 ? -0.006 : 0.006, 0.0045, -0.018);
    craft.add(led);
    return led;
  });

  return { craft, motors, props, discs, leds };
}

// Shows a frame's motors and LEDs: each propeller at its turned angle, its
// blur disc as dense as its duty, each LED lit or dark.
export function showDrives(model, frame, phases) {
  for (let m = 0; m < 4; m++) {
    model.props[m].rotation.y = phases[m];
    model.discs[m].material.opacity = 0.45 * Math.min(1, Math.max(0, frame[`duty${m}`]));
  }
  model.leds.forEach((led, i) => {
    led.material.emissiveIntensity = frame[`led${i + 1}`] ? 3 : 0;
    led.material.color.setHex(frame[`led${i + 1}`] ? 0xffffff : 0x202020);
  });
}
