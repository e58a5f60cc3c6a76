// An agent drives the helper through the Model Context Protocol's own client
// (@modelcontextprotocol/sdk) over its stdio transport: finds the synthetic
// photos, reads one, edits, looks at, undoes, marks and exports it, is held to
// --read-only and --export-root, and reaches the catalog both ways: hosted by
// the helper, and through the socket of another host that has it open.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { once } from 'node:events';

import { Catalog, call } from './session.mjs';
import { decodePng, jpegSize } from './pictures.mjs';

let catalog;
before(() => {
  catalog = new Catalog();
});
after(() => catalog.remove());

const writingTools = [
  'apply_operations', 'undo', 'redo', 'rate_photos', 'flag_photos', 'tag_photos',
  'create_virtual_copies', 'apply_preset', 'apply_lut', 'start_export', 'start_merge',
];

test('an agent finds, reads, edits, looks at, undoes, marks and exports a photo', async () => {
  const root = catalog.folder('Agent Exports');
  const client = await catalog.session(['--export-root', root]);
  try {
    assert.equal(client.getServerVersion().name, 'palomir');
    assert.ok(client.getServerCapabilities().tools);
    assert.ok(client.getServerCapabilities().resources);

    const { tools } = await client.listTools();
    for (const tool of tools) {
      assert.ok(tool.description.length > 0, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
    }
    for (const name of ['find_photos', 'get_photo', 'get_thumbnail', 'render_photo', 'get_job',
                        'list_jobs', 'find_merges', ...writingTools]) {
      assert.ok(tools.some((tool) => tool.name === name), name);
    }

    const found = await call(client, 'find_photos', { sort: 'file_name' });
    assert.deepEqual(found.structuredContent.photos.map((photo) => photo.name),
                     ['synthetic_bayer_rggb_1200', 'synthetic_xtrans_1200']);
    assert.match(found.content[0].text, /^Found 2 photos\./);
    const id = found.structuredContent.photos[0].versionId;

    const read = await call(client, 'get_photo', { version_id: id });
    assert.equal(read.structuredContent.photo.version.fileName, 'synthetic_bayer_rggb_1200.dng');
    assert.equal(read.structuredContent.revision, 1);

    // The parameter to change, as the adjustments resource describes it.
    const resource = await client.readResource({ uri: 'palomir://adjustments' });
    const adjustments = JSON.parse(resource.contents[0].text).adjustments;
    const exposure = adjustments.find((adjustment) => adjustment.id === 'exposure');
    const parameter = exposure.parameters.find((entry) => entry.number);
    assert.ok(parameter.number.hardMaximum >= 0.5);

    const edited = await call(client, 'apply_operations', {
      version_id: id,
      operations: [{ setParameter: { adjustment: 'exposure', parameter: parameter.id,
                                     value: { number: 0.5 } } }],
    });
    assert.equal(edited.structuredContent.revision, 2);
    const after = await call(client, 'get_photo', { version_id: id, include_history: true });
    assert.equal(after.structuredContent.document.adjustments.exposure.parameters[parameter.id].number,
                 0.5);
    const change = after.structuredContent.history.entries.at(-1);
    assert.equal(change.actor, 'ACTOR_MCP');
    assert.equal(change.kind, 'HISTORY_KIND_CHANGE');

    const thumbnail = await call(client, 'get_thumbnail', { version_id: id, long_edge: 256 });
    const jpeg = thumbnail.content.find((block) => block.type === 'image');
    assert.equal(jpeg.mimeType, 'image/jpeg');
    const size = jpegSize(Buffer.from(jpeg.data, 'base64'));
    assert.deepEqual(size, { width: thumbnail.structuredContent.width,
                             height: thumbnail.structuredContent.height });
    assert.ok(Math.max(size.width, size.height) <= 512);

    const rendered = await call(client, 'render_photo', { version_id: id, long_edge: 200,
                                                          format: 'png' });
    const png = rendered.content.find((block) => block.type === 'image');
    assert.equal(png.mimeType, 'image/png');
    const decoded = decodePng(Buffer.from(png.data, 'base64'));
    assert.equal(Math.max(decoded.width, decoded.height), 200);
    assert.deepEqual([decoded.width, decoded.height],
                     [rendered.structuredContent.size.width, rendered.structuredContent.size.height]);
    assert.equal(rendered.structuredContent.revision, 2);

    const undone = await call(client, 'undo', { version_id: id });
    assert.equal(undone.structuredContent.revision, 3);
    const back = await call(client, 'get_photo', { version_id: id, include_history: true });
    assert.equal(back.structuredContent.document.adjustments.exposure.parameters[parameter.id].number,
                 parameter.number.defaultValue);
    const undo = back.structuredContent.history.entries.at(-1);
    assert.equal(undo.kind, 'HISTORY_KIND_UNDO');
    assert.equal(undo.actor, 'ACTOR_MCP');

    await call(client, 'rate_photos', { version_ids: [id], rating: 4 });
    await call(client, 'flag_photos', { version_ids: [id], flag: 'picked' });
    await call(client, 'tag_photos', { version_ids: [id], add: ['agent'] });
    const marked = await call(client, 'find_photos', { tags_all: ['agent'], rating_min: 4,
                                                       flags: ['picked'] });
    assert.deepEqual(marked.structuredContent.photos.map((photo) => photo.versionId), [id]);

    const copies = await call(client, 'create_virtual_copies', { version_ids: [id] });
    assert.equal(copies.structuredContent.copies[0].kind, 'VERSION_KIND_VIRTUAL_COPY');

    // The export lands in the root, and the job is followed with progress.
    const started = await call(client, 'start_export', { version_ids: [id], format: 'jpeg',
                                                         long_edge: 300 });
    const progress = [];
    const job = await call(client, 'get_job', { job_id: started.structuredContent.jobId, wait: true,
                                                include_items: true },
                           { onprogress: (report) => progress.push(report) });
    assert.equal(job.structuredContent.job.state, 'JOB_STATE_SUCCEEDED');
    assert.ok(progress.length >= 1);
    const written = readdirSync(root);
    assert.equal(written.length, 1);
    assert.match(written[0], /\.jpg$/);
    assert.equal(job.structuredContent.items[0].output, join(root, written[0]));

    // Outside the root the host refuses it, and the refusal is the tool's error.
    const outside = catalog.folder('Elsewhere');
    const refused = await client.callTool({ name: 'start_export', arguments: {
      version_ids: [id], destination: join(outside, 'deeper'), format: 'jpeg' } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text,
                 /the destination lies outside the folder agents may export into/);
    assert.equal(refused.structuredContent.error.code, 'ERROR_CODE_INVALID_ARGUMENT');
    assert.equal(existsSync(join(outside, 'deeper')), false);
  } finally {
    await client.close();
  }
});

test('a read-only session is offered no writing tool and the host refuses a write', async () => {
  const client = await catalog.session(['--read-only']);
  try {
    const { tools } = await client.listTools();
    for (const name of writingTools) assert.ok(!tools.some((tool) => tool.name === name), name);
    for (const tool of tools) assert.equal(tool.annotations.readOnlyHint, true, tool.name);
    const refused = await client.callTool({ name: 'rate_photos',
                                            arguments: { version_ids: [catalog.versions[1]],
                                                         rating: 2 } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text,
                 /agents may only read: palomir\.v1\.CatalogService\/SetRating changes the catalog/);
    const facts = await client.readResource({ uri: 'palomir://catalog' });
    assert.equal(JSON.parse(facts.contents[0].text).host.readOnly, true);
    const photo = await call(client, 'get_photo', { version_id: catalog.versions[1] });
    assert.equal(photo.structuredContent.photo.version.rating, 0);
  } finally {
    await client.close();
  }
});

test('through the socket of a host that has the catalog open, until it closes it', async () => {
  const holder = await catalog.hold();
  const client = await catalog.session();
  let closed = false;
  client.onclose = () => { closed = true; };
  try {
    const found = await call(client, 'find_photos', {});
    assert.equal(found.structuredContent.photos.length >= 2, true);
    // The host counts the helper among its socket's clients.
    const facts = JSON.parse((await client.readResource({ uri: 'palomir://catalog' }))
      .contents[0].text);
    assert.equal(facts.host.servesSocket, true);
    assert.equal(facts.host.hostMode !== 'HOST_MODE_UNSPECIFIED', true);
    assert.ok(facts.host.socketConnections >= 1);
    const rated = await call(client, 'rate_photos', { version_ids: [catalog.versions[1]],
                                                      rating: 5 });
    assert.equal(rated.structuredContent.changed, 1);
    // The host closes the catalog: the helper ends its session.
    holder.stdin.end();
    await once(holder, 'exit');
    for (let waited = 0; !closed && waited < 100; waited++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(closed, true);
  } finally {
    if (!closed) await client.close();
  }
});
