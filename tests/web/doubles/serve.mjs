// The cloud and the administration-site doubles as a process of their own, for tests that drive
// the real program:
//   node serve.mjs [--cloud-port N] [--admin-port N] [--key KEY]
// prints one line {"cloud":"http://127.0.0.1:N","admin":"http://localhost:N"} once both listen,
// and runs until its standard input closes or it is told to stop. Both are steered over HTTP
// (POST /__control, GET /__control/...), as their modules describe.
import { parseArgs } from 'node:util';
import { startAdmin } from '../lib/admin.mjs';
import { startCloud } from './cloud.mjs';

const { values } = parseArgs({
  options: { 'cloud-port': { type: 'string' }, 'admin-port': { type: 'string' }, key: { type: 'string' } },
});
const port = (v) => (v === undefined ? 0 : Number(v));
const cloud = await startCloud({ port: port(values['cloud-port']), key: values.key });
const admin = await startAdmin({ port: port(values['admin-port']) });
process.stdout.write(JSON.stringify({ cloud: cloud.url, admin: admin.origin }) + '\n');

let closing = false;
async function stop() {
  if (closing) return;
  closing = true;
  await Promise.all([cloud.close(), admin.close()]);
  process.exit(0);
}
process.stdin.on('end', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
