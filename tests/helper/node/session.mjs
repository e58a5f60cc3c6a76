// What the helper's Node.js tests share: a catalog of the synthetic photos in
// folders of the test's own, and sessions with the helper through the Model
// Context Protocol's own client over its stdio transport, as an agent has.

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';

export const helper = process.env.PALOMIR_HELPER_PROGRAM;
const maker = process.env.PALOMIR_HELPER_CATALOG_MAKER;
const kernels = process.env.PALOMIR_HELPER_KERNELS;
const fixtures = process.env.PALOMIR_MADE_FIXTURES_DIR;

export class Catalog {
  constructor() {
    this.top = mkdtempSync(join(tmpdir(), 'palomir-mcp-'));
    this.home = join(this.top, 'home');
    this.run = join(this.top, 'run');
    this.sockets = join(this.run, 'palomir');
    this.photos = join(this.top, 'photos');
    this.path = join(this.top, 'Library.palomircatalog');
    for (const folder of [this.home, this.run, this.sockets, this.photos]) {
      mkdirSync(folder, { recursive: true });
    }
    chmodSync(this.run, 0o700);
    chmodSync(this.sockets, 0o700);
    for (const name of readdirSync(join(fixtures, 'raw'))) {
      if (name.endsWith('.dng')) copyFileSync(join(fixtures, 'raw', name), join(this.photos, name));
    }
    this.env = {
      PATH: process.env.PATH,
      HOME: this.home,
      XDG_RUNTIME_DIR: this.run,
      PALOMIR_LOG_LEVEL: 'error',
    };
    this.versions = execFileSync(maker, [this.path, this.photos, kernels], { env: this.env })
      .toString()
      .trim()
      .split('\n');
  }

  folder(name) {
    const path = join(this.top, name);
    mkdirSync(path, { recursive: true });
    return path;
  }

  // A session of the helper started as the Agents tab's command says.
  async session(options = []) {
    const transport = new StdioClientTransport({
      command: helper,
      args: ['mcp', '--catalog', this.path, ...options],
      env: this.env,
      stderr: 'pipe',
    });
    const client = new Client({ name: 'palomir-tests', version: '1.0.0' });
    await client.connect(transport);
    return client;
  }

  // Another host holding the catalog open and serving its socket, as the
  // application does.
  async hold() {
    const holder = spawn(maker, ['hold', this.path, kernels, this.sockets], {
      env: this.env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const [line] = await once(holder.stdout, 'data');
    if (!line.toString().startsWith('ready')) throw new Error('the catalog could not be held');
    return holder;
  }

  remove() {
    rmSync(this.top, { recursive: true, force: true });
  }
}

// The structured content of a tool's answer, failing on a tool error.
export async function call(client, name, args = {}, options = {}) {
  const answer = await client.callTool({ name, arguments: args }, undefined, options);
  if (answer.isError) throw new Error(`${name} failed: ${answer.content[0].text}`);
  return answer;
}
