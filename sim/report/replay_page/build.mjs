// Builds the replay page: the page's script bundled with Three.js by
// esbuild into one minified script, put inline into page.html, written to
// the file given. The page keeps its one place for a flight's data
// (/*FLIGHT_DATA*/) for the program that writes a flight into it.
//
// Usage: node build.mjs OUTPUT.html
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2];
if (!output || process.argv.length !== 3) {
  console.error('replay page: usage: node build.mjs OUTPUT.html');
  process.exit(2);
}
for (const name of ['esbuild', 'three']) {
  if (!existsSync(join(here, 'node_modules', name, 'package.json'))) {
    console.error(`replay page: the npm package ${name} is not installed in ${join(here, 'node_modules')}: run scripts/setup`);
    process.exit(1);
  }
}
const { build } = await import('esbuild');

const fail = (why) => {
  console.error(`replay page: ${why}`);
  process.exit(1);
};

const bundled = await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  legalComments: 'eof',
  write: false,
  logLevel: 'warning',
}).catch((error) => fail(`the bundle failed: ${error.message.split('\n')[0]}`));
const script = bundled.outputFiles[0].text;
// Inline, the script must not end its own element or open a comment the
// HTML parser would honour.
if (/<\/script|<!--/i.test(script)) fail('the bundled script holds "</script" or "<!--"');

const page = readFileSync(join(here, 'page.html'), 'utf8');
const count = (text, what) => text.split(what).length - 1;
if (count(page, '/*REPLAY_SCRIPT*/') !== 1 || count(page, '/*FLIGHT_DATA*/') !== 1)
  fail('page.html must hold /*REPLAY_SCRIPT*/ and /*FLIGHT_DATA*/ once each');
if (count(script, '/*FLIGHT_DATA*/') !== 0) fail('the bundled script holds the data place /*FLIGHT_DATA*/');
writeFileSync(output, page.split('/*REPLAY_SCRIPT*/').join(script));
