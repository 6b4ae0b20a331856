// `vantle mcp serve` driven by the official MCP TypeScript client, as an agent host would drive
// it: first against the real app stand-in indexing a small tree, then with no app at all, then
// against the app's test double for the requests the stand-in does not answer yet.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { EmptyResultSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

import {
  Background, kSanitizerReport, program, runVantle, Sandbox, schemaProblems, ServerConnection,
  textOf, waitFor,
} from './harness.mjs';

const kSearchTools = [
  'vantle_search', 'vantle_index_status', 'vantle_reindex', 'vantle_index_paths',
  'vantle_recents', 'vantle_open', 'vantle_everything', 'vantle_explain_path',
  'vantle_live_changes', 'vantle_explain_search',
];

const kCannotConnect = 'Cannot connect to Vantle app (is it running?)' +
  ' Ask the user to open Vantle, or call vantle_start_server, which opens it.';

// The answer to a call that must fail: its one text, after checking that it is an error result.
function errorText(result) {
  assert.equal(result.isError, true, `expected an error result, got ${JSON.stringify(result)}`);
  return textOf(result);
}

// The answer to a call that must succeed: its one text, after checking that it is no error.
function successText(result) {
  assert.equal(result.isError, undefined, `expected a result, got ${JSON.stringify(result)}`);
  return textOf(result);
}

// A JSON tool's answer, parsed; it travels as pretty-printed text, never as structured content.
function successJson(result) {
  assert.equal(result.structuredContent, undefined);
  return JSON.parse(successText(result));
}

// Checks, at the end of a suite, that the connection carried nothing the client could not match
// and that the server ends cleanly when its input closes, with no sanitizer report.
async function closeAndCheck(server) {
  assert.deepEqual(server.protocolErrors, []);
  await server.close();
  assert.match(server.stderr, /\[vantle-mcp\] starting/);
  assert.doesNotMatch(server.stderr, kSanitizerReport, server.stderr);
}

describe('against the app stand-in indexing a small tree', () => {
  let sandbox;
  let tree;
  let app;
  let server;
  const inTree = (relative) => path.join(tree, relative);

  before(async () => {
    sandbox = new Sandbox();
    tree = path.join(sandbox.home, 'tree');
    // "--help" and "-x" are ordinary file names that a command line would read as options.
    for (const file of ['docs/quarterly-report.pdf', 'docs/archive/', 'notes.txt', 'index-me.txt',
      '--help', '-x']) {
      sandbox.make(inTree(file));
    }
    // The user has allowed agent changes: the change tools below are meant to go through.
    fs.mkdirSync(path.join(sandbox.configHome, 'com.quietforge.Vantle'));
    fs.writeFileSync(path.join(sandbox.configHome, 'com.quietforge.Vantle', 'preferences.json'),
      '{"mcpEnabled": true}\n');
    app = await Background.start(program('VANTLE_APP'), ['--folder', tree, '--no-tcp'],
      { env: sandbox.environment(), cwd: sandbox.home, ready: 'listening\n' });
    await waitFor('the app to index the tree', async () => {
      const status = await runVantle(sandbox, ['status', '--json']);
      try {
        const report = JSON.parse(status.stdout);
        return report.state === 'idle' && report.scopes.length > 0 &&
          report.scopes.every((scope) => scope.indexed === true);
      } catch {
        return false;
      }
    }, { describe: async () => JSON.stringify(await runVantle(sandbox, ['status', '--json'])) });
    // Relative paths given to the tools are read against the server's folder: the tree.
    server = await ServerConnection.open(sandbox, { cwd: tree });
  });

  after(async () => {
    await server?.client.close();
    await app?.stop();
    sandbox?.remove();
  });

  test('initialize names the server and gives an agent its instructions', () => {
    assert.deepEqual(server.client.getServerVersion(), { name: 'vantle-mcp', version: '1.0.0' });
    assert.deepEqual(server.client.getServerCapabilities(), { tools: {} });
    const instructions = server.client.getInstructions();
    assert.ok(instructions.startsWith('Vantle is a file search app. It keeps its own index of'),
      instructions);
    assert.ok(instructions.endsWith("Vantle's own refusals come back verbatim."), instructions);
    assert.match(instructions, /Quick filters narrow by kind .* picked with \u2325 and a letter/);
  });

  test('ping answers with an empty result', async () => {
    assert.deepEqual(await server.client.ping(), {});
  });

  test('a request with an unknown method gets "method not found"', async () => {
    await assert.rejects(
      server.client.request({ method: 'vantle/unknown', params: {} }, EmptyResultSchema),
      (error) => {
        assert.ok(error instanceof McpError, String(error));
        assert.equal(error.code, -32601);
        assert.match(error.message, /method not found: vantle\/unknown/);
        return true;
      });
    // A notification with an unknown method is ignored: no reply, and the server keeps serving.
    await server.client.notification({ method: 'notifications/vantle-unknown' });
    assert.deepEqual(await server.client.ping(), {});
  });

  test('tools/list offers the 32 tools in order, each with a sound input schema', async () => {
    const { tools } = await server.client.listTools();
    const names = tools.map((tool) => tool.name);
    assert.equal(tools.length, 32, names.join(', '));
    assert.deepEqual(names.slice(0, 3), ['vantle_start_server', 'vantle_stop_server',
      'vantle_status']);
    assert.deepEqual(names.slice(3, 13), kSearchTools);
    assert.equal(new Set(names).size, 32, 'tool names are unique');
    for (const tool of tools) {
      assert.match(tool.name, /^vantle_[a-z_]+$/);
      assert.ok(tool.description.length > 0, `${tool.name} has a description`);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.deepEqual(schemaProblems(tool.inputSchema), [], tool.name);
    }
    const required = Object.fromEntries(
      tools.map((tool) => [tool.name, tool.inputSchema.required]));
    assert.deepEqual(required.vantle_search, ['query']);
    assert.deepEqual(required.vantle_index_paths, ['action', 'paths']);
    assert.deepEqual(required.vantle_open, ['paths']);
    assert.equal(required.vantle_index_status, undefined);
  });

  test('vantle_search finds the tree\'s files, with score and quality', async () => {
    const report = inTree('docs/quarterly-report.pdf');
    const cases = [
      { args: { query: 'quarterly' }, expected: [report] },
      { args: { query: 'report', suffix: '.pdf' }, expected: [report] },
      { args: { query: 'docs', dirsOnly: true }, expected: [inTree('docs')] },
      { args: { query: 'docs', count: 1 }, expected: [inTree('docs')] },
      // Queries that look like options reach the search as queries.
      { args: { query: '--help' }, expected: [inTree('--help')] },
      { args: { query: '-x' }, expected: [inTree('-x')] },
    ];
    for (const { args, expected } of cases) {
      const answer = successJson(await server.call('vantle_search', args));
      const label = JSON.stringify(args);
      assert.ok(Array.isArray(answer.results), label);
      assert.deepEqual(answer.results.map((hit) => hit.path).slice(0, expected.length), expected,
        label);
      if (args.count) assert.equal(answer.results.length, args.count, label);
      for (const hit of answer.results) {
        assert.equal(typeof hit.score, 'number', label);
        assert.equal(typeof hit.quality, 'number', label);
        if (args.dirsOnly) assert.equal(hit.isDir, true, label);
      }
    }
  });

  test('vantle_search passes the command\'s own refusal back', async () => {
    assert.equal(errorText(await server.call('vantle_search', { query: 'x', mode: 'loose' })),
      'Unknown search mode "loose": use fuzzy or exact');
  });

  test('vantle_index_status reports the tree\'s scope as indexed', async () => {
    const status = successJson(await server.call('vantle_index_status'));
    assert.equal(status.state, 'idle');
    assert.ok(status.scopes.length > 0);
    assert.ok(status.scopes.every((scope) => scope.indexed === true), JSON.stringify(status));
    // A folder given to the app is a scope of its own, named by its path.
    assert.deepEqual(status.scopes.map((scope) => scope.rawValue), [tree]);
    assert.ok(status.scopes[0].count >= 6, JSON.stringify(status.scopes));
  });

  test('vantle_index_paths checks, removes and adds real paths', async () => {
    const file = inTree('index-me.txt');
    const has = async (paths) =>
      successText(await server.call('vantle_index_paths', { action: 'has', paths }));
    // "~" is the server's home; other relative paths are read against its folder, and a path
    // that looks like an option is still a path.
    assert.equal(await has([file, '~/tree/notes.txt', '--help', '-x', 'missing.txt']),
      [`${file}: indexed`, `${inTree('notes.txt')}: indexed`, `${inTree('--help')}: indexed`,
        `${inTree('-x')}: indexed`, `${inTree('missing.txt')}: not indexed`].join('\n'));

    const removed = successText(await server.call('vantle_index_paths',
      { action: 'remove', paths: [file] }));
    assert.ok(removed.startsWith(`removed: ${file}`), removed);
    assert.equal(await has([file]), `${file}: not indexed`);
    assert.equal(successText(await server.call('vantle_index_paths',
      { action: 'add', paths: [file] })), `added: ${file}`);
    assert.equal(await has([file]), `${file}: indexed`);
  });

  test('vantle_explain_path diagnoses real, missing and option-like paths', async () => {
    const cases = [
      { given: inTree('notes.txt'), path: inTree('notes.txt'), exists: true, indexed: true },
      { given: 'notes.txt', path: inTree('notes.txt'), exists: true, indexed: true },
      { given: '--help', path: inTree('--help'), exists: true, indexed: true },
      { given: '-x', path: inTree('-x'), exists: true, indexed: true },
      { given: inTree('missing.txt'), path: inTree('missing.txt'), exists: false, indexed: false },
    ];
    for (const { given, ...expected } of cases) {
      const report = successJson(await server.call('vantle_explain_path', { paths: [given] }));
      assert.equal(report.paths.length, 1, given);
      const { path: reported, exists, indexed } = report.paths[0];
      assert.deepEqual({ path: reported, exists, indexed }, expected, given);
    }
    const both = successJson(await server.call('vantle_explain_path',
      { paths: ['-x', inTree('notes.txt')] }));
    assert.deepEqual(both.paths.map((entry) => entry.path), [inTree('-x'), inTree('notes.txt')]);
  });

  test('vantle_live_changes lists a file made while the app runs, and hides a folder', async () => {
    const fresh = sandbox.make(inTree('fresh-minutes.md'));
    const listed = await waitFor('the new file among the live changes', async () => {
      const answer = successJson(await server.call('vantle_live_changes', { action: 'list' }));
      return answer.changes.some((change) => change.path === fresh) && answer;
    });
    assert.equal(typeof listed.now, 'number');
    for (const change of listed.changes) assert.equal(typeof change.kind, 'string');
    // The default action is list.
    const byDefault = successJson(await server.call('vantle_live_changes'));
    assert.ok(byDefault.changes.some((change) => change.path === fresh));

    const hidden = inTree('docs/archive');
    assert.deepEqual(successJson(await server.call('vantle_live_changes',
      { action: 'hide', paths: [hidden] })).hidden, [hidden]);
    assert.deepEqual(successJson(await server.call('vantle_live_changes',
      { action: 'hidden' })).hidden, [hidden]);
    successJson(await server.call('vantle_live_changes', { action: 'unhide', paths: [hidden] }));
    assert.deepEqual(successJson(await server.call('vantle_live_changes',
      { action: 'hidden' })).hidden, []);
  });

  test('vantle_recents lists a file made while the app runs', async () => {
    const fresh = sandbox.make(inTree('fresh-agenda.txt'));
    await waitFor('the new file among the recents', async () =>
      successText(await server.call('vantle_recents', { count: 50 })).split('\n').includes(fresh));
    assert.equal(successText(await server.call('vantle_recents', { count: 1 })).split('\n').length,
      1);
  });

  test('vantle_explain_search says where a file ranks', async () => {
    const report = inTree('docs/quarterly-report.pdf');
    const ranked = successJson(await server.call('vantle_explain_search',
      { query: 'quarterly', path: report }));
    assert.equal(ranked.path, report);
    assert.equal(ranked.indexed, true);
    assert.equal(ranked.rank, 1);
    assert.equal(ranked.query, 'quarterly');
    // A relative path is the server's folder's, and a query that looks like an option is a query.
    const relative = successJson(await server.call('vantle_explain_search',
      { query: '-x', path: '-x' }));
    assert.equal(relative.path, inTree('-x'));
    assert.equal(relative.query, '-x');
    assert.equal(relative.rank, 1);
  });

  test('vantle_reindex walks again and waits when asked', async () => {
    const text = successText(await server.call('vantle_reindex', { wait: true },
      { timeout: 600_000 }));
    assert.match(text, /^indexed: [0-9]+ entries in [0-9]+s$/);
    assert.match(errorText(await server.call('vantle_reindex', { scopes: ['nowhere'] })),
      /^Unknown scope "nowhere"/);
  });

  test('arguments the tools refuse before anything runs', async () => {
    const cases = [
      ['vantle_search', {}, 'vantle_search needs query'],
      ['vantle_search', { query: '' }, 'vantle_search needs query'],
      ['vantle_index_paths', {}, 'vantle_index_paths needs action, paths'],
      ['vantle_index_paths', { action: 'add', paths: [] }, 'vantle_index_paths needs paths'],
      ['x', {}, 'unknown tool: x'],
      ['vantle_index_paths', { action: 'list', paths: ['a'] },
        'action must be add, remove or has'],
      ['vantle_index_paths', { action: 'has', paths: [''] }, 'no paths given'],
      ['vantle_explain_path', { paths: [''] }, 'no paths given'],
      ['vantle_open', { paths: ['a'], how: 'finder' },
        'how must be open, reveal, terminal, editor or shelve'],
      ['vantle_everything', { action: 'maybe' }, 'action must be status, on, off or delete'],
      ['vantle_live_changes', { action: 'clear' }, 'action must be list, hide, unhide or hidden'],
      ['vantle_live_changes', { action: 'hide' }, 'no paths given'],
    ];
    for (const [name, args, expected] of cases) {
      assert.equal(errorText(await server.call(name, args)), expected,
        `${name} ${JSON.stringify(args)}`);
    }
  });

  test('the connection stays clean and the server ends with its input', async () => {
    await closeAndCheck(server);
  });
});

describe('with no app running, then against the app\'s test double', () => {
  let sandbox;
  let server;
  let double;

  before(async () => {
    sandbox = new Sandbox();
    server = await ServerConnection.open(sandbox);
  });

  after(async () => {
    await server?.client.close();
    await double?.stop();
    sandbox?.remove();
  });

  test('every search and index tool says the app is not running, and to open it', async () => {
    const cases = [
      ['vantle_search', { query: 'x' }],
      ['vantle_index_status', {}],
      ['vantle_reindex', { wait: true }],
      ['vantle_index_paths', { action: 'has', paths: ['/tmp'] }],
      ['vantle_recents', {}],
      ['vantle_open', { paths: ['/tmp'] }],
      ['vantle_everything', {}],
      ['vantle_explain_path', { paths: ['/tmp'] }],
      ['vantle_live_changes', {}],
      ['vantle_explain_search', { query: 'x' }],
    ];
    assert.deepEqual(cases.map(([name]) => name), kSearchTools);
    for (const [name, args] of cases) {
      assert.equal(errorText(await server.call(name, args)), kCannotConnect, name);
    }
  });

  test('a management tool without the app gives the same advice', async () => {
    assert.equal(errorText(await server.call('vantle_settings_get', { key: 'searchMode' })),
      'Cannot connect to Vantle app (is it running?) Ask the user to open Vantle, or call ' +
      'vantle_start_server, which opens it.');
  });

  describe('once the test double serves the app\'s socket', () => {
    // The double answers every request with this reply; open prints nothing when the app agrees,
    // and everything prints the payload, which the tool strips of nulls and pretty-prints.
    const kReply = {
      status: 'Everything is off',
      payload: JSON.stringify({ state: 'off', enabled: false, entries: null,
        disk: { gone: null, bytes: 1024 }, list: [null, 1] }),
    };
    let log;

    before(async () => {
      log = path.join(sandbox.root, 'requests.log');
      double = await Background.start(program('VANTLE_DOUBLE'),
        ['--socket', sandbox.socketPath, '--json', JSON.stringify(kReply), '--log', log],
        { env: sandbox.environment(), cwd: sandbox.home, ready: 'listening on' });
    });

    // The requests the double received, parsed, one per line of its log.
    const requests = () => fs.readFileSync(log, 'utf8').split('\n').filter((line) => line !== '')
      .map((line) => JSON.parse(line));

    // Calls a tool and returns its result and the one request the double received for it.
    async function callWithOneRequest(name, args) {
      const before = fs.existsSync(log) ? requests().length : 0;
      const result = await server.call(name, args);
      const sent = requests().slice(before);
      assert.equal(sent.length, 1, `${name} sent ${JSON.stringify(sent)}`);
      return { result, request: sent[0] };
    }

    test('vantle_open asks the app to open the paths, as the agent', async () => {
      const home = sandbox.home;
      const cases = [
        { args: { paths: ['/srv/a.txt'] }, action: 'open', paths: ['/srv/a.txt'] },
        // "~" is expanded for the app; relative paths and option-like names travel as given.
        { args: { paths: ['~/b c.txt', 'rel/d.txt', '-x', '--help'], how: 'reveal' },
          action: 'reveal', paths: [`${home}/b c.txt`, 'rel/d.txt', '-x', '--help'] },
        { args: { paths: ['~'], how: 'terminal' }, action: 'terminal', paths: [home] },
        { args: { paths: ['/srv/e.txt'], how: 'shelve' }, action: 'shelve',
          paths: ['/srv/e.txt'] },
      ];
      for (const { args, action, paths } of cases) {
        const { result, request } = await callWithOneRequest('vantle_open', args);
        assert.equal(successText(result), 'Done.', JSON.stringify(args));
        assert.deepEqual(request, { command: 'open', action, paths, origin: 'mcp' });
      }
    });

    test('vantle_everything sends its action and pretty-prints the answer without nulls',
      async () => {
        for (const [args, action] of [[{}, 'status'], [{ action: 'off' }, 'off'],
          [{ action: 'delete' }, 'delete']]) {
          const { result, request } = await callWithOneRequest('vantle_everything', args);
          assert.deepEqual(request, { command: 'everything', action, origin: 'mcp' });
          const text = successText(result);
          assert.deepEqual(JSON.parse(text),
            { state: 'off', enabled: false, disk: { bytes: 1024 }, list: [null, 1] });
          // Pretty-printed, with the keys sorted.
          assert.ok(text.includes('\n'), text);
          const order = ['"disk"', '"enabled"', '"list"', '"state"']
            .map((key) => text.indexOf(key));
          assert.deepEqual(order, [...order].sort((a, b) => a - b), text);
        }
      });
  });

  test('the connection stays clean and the server ends with its input', async () => {
    await closeAndCheck(server);
  });
});
