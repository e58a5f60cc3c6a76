// The Model Context Protocol's conformance checks for servers
// (@modelcontextprotocol/conformance) run against the helper. The checks
// reach a server over the protocol's HTTP transport, the helper speaks its
// stdio transport: a bridge of the SDK's own two transports carries each
// HTTP session's messages, unchanged, to a helper of its own.
//
// The checks that apply to the helper pass: server-initialize, ping,
// tools-list and resources-list. The others do not apply, and are not run:
// - tools-call-*, resources-read-*, resources-templates-read,
//   json-schema-2020-12, prompts-*, completion-complete and the
//   elicitation-* checks call test tools, resources and prompts by their
//   names (test_simple_text, test://static-text ...) that only the
//   protocol's reference server has; the helper's own tool calls, errors,
//   pictures and progress are held by sdk_client_test.mjs;
// - logging-set-level, resources-subscribe and resources-unsubscribe need
//   capabilities the helper does not declare (logging, subscriptions);
// - server-sse-polling, server-sse-multiple-streams and
//   dns-rebinding-protection check an HTTP server: the helper has none, and
//   the bridge is the test's.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

import { Catalog, helper } from './session.mjs';

const applicable = (process.env.PALOMIR_CONFORMANCE_SCENARIOS ?? 'server-initialize ping tools-list resources-list').split(' ');
const major = Number(process.versions.node.split('.')[0]);
const skip = major < 20 ? `skipped: the conformance checks need Node.js 20 or later, not ${process.versions.node}` : false;

let catalog;
let server;
let url;
const sessions = new Map();

async function bridge(request, response, body) {
  const id = request.headers['mcp-session-id'];
  if (id && sessions.has(id)) {
    await sessions.get(id).http.handleRequest(request, response, body);
    return;
  }
  const http = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    onsessioninitialized: (session) => sessions.set(session, { http, stdio }),
  });
  const stdio = new StdioClientTransport({
    command: helper,
    args: ['mcp', '--catalog', catalog.path, '--read-only'],
    env: catalog.env,
    stderr: 'ignore',
  });
  http.onmessage = (message) => stdio.send(message);
  stdio.onmessage = (message) => http.send(message);
  http.onclose = () => stdio.close();
  await stdio.start();
  await http.start();
  await http.handleRequest(request, response, body);
}

before(async () => {
  if (skip) return;
  catalog = new Catalog();
  server = createServer((request, response) => {
    let text = '';
    request.on('data', (chunk) => { text += chunk; });
    request.on('end', () => {
      const body = text ? JSON.parse(text) : undefined;
      bridge(request, response, body).catch((error) => {
        if (!response.headersSent) response.writeHead(500).end(String(error));
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${server.address().port}/mcp`;
});

after(async () => {
  if (skip) return;
  for (const { http } of sessions.values()) await http.close();
  await new Promise((resolve) => server.close(resolve));
  catalog.remove();
});

for (const scenario of applicable) {
  test(`conformance: ${scenario}`, { skip }, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'palomir-conformance-'));
    try {
      const cli = join(process.cwd(), 'node_modules', '@modelcontextprotocol', 'conformance',
                       'dist', 'index.js');
      const results = join(folder, 'results');
      const { stdout } = await promisify(execFile)(
        process.execPath, [cli, 'server', '--url', url, '--scenario', scenario, '--output-dir',
                           results], { cwd: folder });
      const found = readdirSync(results, { recursive: true })
        .filter((name) => String(name).endsWith('checks.json'));
      assert.equal(found.length, 1, stdout);
      const checks = JSON.parse(readFileSync(join(results, String(found[0])), 'utf8'));
      console.log(`${scenario}: ${checks.map((check) => `${check.id} ${check.status}`).join(', ')}`);
      const failed = checks.filter((check) => check.status === 'FAILURE');
      assert.deepEqual(failed, []);
      assert.ok(checks.some((check) => check.status === 'SUCCESS'), scenario);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
