// `vantle mcp serve` listed by the MCP inspector's command-line mode, the tool people reach for
// to look at a server. The inspector rejects a listing whose schemas are not objects; it has no
// strict option, so each listed input schema is also compiled here by the SDK's JSON Schema
// validator in strict mode.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { kCallTimeoutMs, kSanitizerReport, program, Sandbox, schemaProblems } from './harness.mjs';

// The inspector's launcher; `--cli` runs its command-line client beside it. That client finds its
// own package.json through "../package.json" checked against the current folder, so it runs
// from its build folder.
const require = createRequire(import.meta.url);
const inspectorBuild = path.dirname(
  require.resolve('@modelcontextprotocol/inspector-cli/build/cli.js'));

let sandbox;
before(() => { sandbox = new Sandbox(); });
after(() => sandbox?.remove());

function inspect(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [path.join(inspectorBuild, 'cli.js'), '--cli', ...args],
      {
        cwd: inspectorBuild, env: sandbox.environment(), timeout: kCallTimeoutMs,
        encoding: 'utf8', maxBuffer: 16 << 20,
      },
      (error, stdout, stderr) => resolve({ failed: Boolean(error), stdout, stderr }));
  });
}

test('the inspector lists the 32 tools, and every input schema is strict JSON Schema', async () => {
  const run = await inspect([program('VANTLE_BINARY'), 'mcp', 'serve', '--method', 'tools/list']);
  assert.equal(run.failed, false, run.stderr);
  assert.doesNotMatch(run.stderr, kSanitizerReport, run.stderr);
  const { tools } = JSON.parse(run.stdout);
  assert.equal(tools.length, 32);
  for (const tool of tools) {
    assert.deepEqual(schemaProblems(tool.inputSchema), [], `${tool.name}: ` +
      JSON.stringify(tool.inputSchema));
  }
});

// The schema check above is only worth something if it turns down what a client would trip on.
test('the schema check turns down unsound schemas', () => {
  const unsound = [
    { type: 'objekt', properties: {} },
    { type: 'object', properties: { q: { type: 'string', default: 'x' } } },
    { type: 'object', properties: { q: { type: 'string', pattern: '^a' } } },
    { type: 'object', properties: { q: { type: 'text' } } },
    { type: 'object', properties: { q: { type: 'array' } } },
    { type: 'object', properties: { q: { type: 'array', items: { type: 'integer' } } } },
    { type: 'object', properties: { q: { type: 'integer', minimum: 0 } } },
    { type: 'object', properties: { q: { type: 'string' } }, required: ['r'] },
    { type: 'object', properties: { q: { type: 'string', enum: 'a' } } },
    { type: 'object', properties: {}, additionalProperties: false },
  ];
  for (const schema of unsound) {
    assert.notDeepEqual(schemaProblems(schema), [], JSON.stringify(schema));
  }
  assert.deepEqual(schemaProblems({
    type: 'object',
    properties: {
      query: { type: 'string', description: 'what to find' },
      count: { type: 'integer', minimum: 1 },
      mode: { type: 'string', enum: ['fuzzy', 'exact'] },
      folders: { type: 'array', items: { type: 'string' } },
    },
    required: ['query'],
  }), []);
});
