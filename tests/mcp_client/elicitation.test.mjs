// The questions `vantle mcp serve` puts to the user, driven from outside: `vantle_ignore` include
// asking which way to bring a path back, through the official client's elicitation handler and
// through the newer protocol's input_required result and signed requestState, the agent-changes
// gate that stops the question, and the management tools reaching the app as the agent.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { ElicitRequestSchema } from '@modelcontextprotocol/sdk/types.js';

import {
  Background, kCallTimeoutMs, kSanitizerReport, program, Sandbox, ServerConnection, textOf,
  waitFor,
} from './harness.mjs';

// The app's explain report for the excluded folder: two ways back, so the user is asked.
const kOptions = [
  { index: 1, title: 'Remove the blocklist rule', summary: 'lets in about 12000 files',
    changes: ['remove /srv from blocklist-prefix'] },
  { index: 2, title: 'Add an exception', summary: 'lets in this folder only',
    changes: ['add !/srv/keep me to blocklist-prefix', 'reindex /srv/keep me'] },
];

const kQuestionSchema = {
  type: 'object',
  properties: {
    option: {
      type: 'string',
      title: 'Index it by',
      oneOf: [{ const: '1', title: 'Remove the blocklist rule' },
        { const: '2', title: 'Add an exception' }],
      default: '0',
    },
  },
  required: ['option'],
};

const kDeclined = 'The user declined to answer, so ask them directly instead.\n';
const kNotAnswered = 'The question was not answered. Some clients cannot show one at all, a ' +
  'non-interactive session for instance, so ask the user directly instead.\n';
const kGateClosed = 'Vantle is not accepting changes from agents. Ask the user to allow it in ' +
  'Vantle Settings, MCP. Or call vantle_start_server, which puts that question on screen for them.';
const kStateRefused =
  'requestState did not check out, so the answers were dropped. Call the tool again.';

// What the agent reads when the user is not asked: the ways back, for it to ask about itself.
function listing(target) {
  return `${target} can be brought back into the index in more than one way, and they reach ` +
    'very different numbers of files:\n' +
    '  1. Remove the blocklist rule: lets in about 12000 files (remove /srv from ' +
    'blocklist-prefix)\n' +
    '  2. Add an exception: lets in this folder only (add !/srv/keep me to blocklist-prefix; ' +
    'reindex /srv/keep me)\n' +
    'Ask the user which they want, then call vantle_ignore again with action include and that ' +
    'option.';
}

// The answer to a call that must succeed: its one text, after checking that it is no error.
function successText(result) {
  assert.equal(result.isError, undefined, `expected a result, got ${JSON.stringify(result)}`);
  return textOf(result);
}

function errorText(result) {
  assert.equal(result.isError, true, `expected an error result, got ${JSON.stringify(result)}`);
  return textOf(result);
}

// A sandbox whose app preferences open or close the agent-changes gate, with the test double on
// the app's socket answering every request with `reply` and logging each one.
class AppDouble {
  static async start({ mcpEnabled, reply, card }) {
    const sandbox = new Sandbox();
    const preferences = path.join(sandbox.configHome, 'com.quietforge.Vantle', 'preferences.json');
    fs.mkdirSync(path.dirname(preferences), { recursive: true });
    fs.writeFileSync(preferences, JSON.stringify({ mcpEnabled, mcpAllowScripts: false }));
    if (card) {
      const cardPath = path.join(sandbox.dataHome, 'Vantle', 'mcp.json');
      fs.mkdirSync(path.dirname(cardPath), { recursive: true });
      fs.writeFileSync(cardPath, JSON.stringify(card));
    }
    const log = path.join(sandbox.root, 'requests.log');
    const double = await Background.start(program('VANTLE_DOUBLE'),
      ['--socket', sandbox.socketPath, '--json', JSON.stringify(reply), '--log', log],
      { env: sandbox.environment(), cwd: sandbox.home, ready: 'listening on' });
    return new AppDouble(sandbox, double, log);
  }

  constructor(sandbox, double, log) {
    this.sandbox = sandbox;
    this.double = double;
    this.log = log;
    this.seen = 0;
  }

  // The requests the double received since the last call, parsed.
  takeRequests() {
    const all = fs.existsSync(this.log)
      ? fs.readFileSync(this.log, 'utf8').split('\n').filter((line) => line !== '')
        .map((line) => JSON.parse(line))
      : [];
    const fresh = all.slice(this.seen);
    this.seen = all.length;
    return fresh;
  }

  async stop() {
    await this.double?.stop();
    this.sandbox.remove();
  }
}

const kExplainReply = {
  status: 'done',
  payload: JSON.stringify({ paths: [{ path: '/srv/keep me', options: kOptions }] }),
};

// The requests an include of `target` sends: the explain that lists the ways back, then, when
// the user picked one, the include itself with that option.
const explainRequest = (target) =>
  ({ command: 'explain', action: 'diagnose', paths: [target], origin: 'mcp' });
const includeRequest = (target, option) =>
  ({ command: 'ignore', action: 'include', paths: [target], value: option, origin: 'mcp' });

// Checks that the connection carried nothing the client could not match and that the server ends
// cleanly when its input closes, with no sanitizer report.
async function closeAndCheck(server) {
  assert.deepEqual(server.protocolErrors, []);
  await server.close();
  assert.doesNotMatch(server.stderr, kSanitizerReport, server.stderr);
}

describe('the include question through the official client, with changes allowed', () => {
  let app;
  let target;
  // Each question the client received: its params, its request id, and how it ended.
  const questions = [];
  // How the next question is answered; replaced by each test.
  let answer;

  // A client announcing form elicitation, whose handler hands each question to `answer`.
  const openServer = (environment = {}) => ServerConnection.open(app.sandbox, {
    capabilities: { elicitation: {} },
    environment,
    prepare: (client) => client.setRequestHandler(ElicitRequestSchema, (request, extra) => {
      const question = { params: request.params, id: extra.requestId, cancelReason: undefined };
      questions.push(question);
      extra.signal.addEventListener('abort', () => { question.cancelReason = extra.signal.reason; });
      return answer(extra);
    }),
  });

  let server;
  before(async () => {
    app = await AppDouble.start({ mcpEnabled: true, reply: kExplainReply });
    target = path.join(app.sandbox.home, 'srv', 'keep me');
    server = await openServer();
  });

  after(async () => {
    await server?.client.close();
    await app?.stop();
  });

  const include = (connection, args = {}) => connection.call('vantle_ignore',
    { action: 'include', paths: [target], ...args });

  test('the user picks a way, and the include runs with it', async () => {
    answer = async () => ({ action: 'accept', content: { option: '2' } });
    successText(await include(server));
    assert.equal(questions.length, 1);
    assert.deepEqual(questions[0].params, {
      mode: 'form',
      message: 'How should Vantle bring \u201ckeep me\u201d back into the index?',
      requestedSchema: kQuestionSchema,
    });
    assert.equal(questions[0].id, 'vantle-elicit-1');
    assert.deepEqual(app.takeRequests(), [explainRequest(target), includeRequest(target, '2')]);
  });

  test('an option given by the agent asks nobody', async () => {
    answer = async () => assert.fail('no question was expected');
    successText(await include(server, { option: 1 }));
    assert.equal(questions.length, 1);
    assert.deepEqual(app.takeRequests(), [includeRequest(target, '1')]);
  });

  test('declined or cancelled, the agent gets the ways back to ask about itself', async () => {
    const cases = [
      { action: 'decline', expected: kDeclined + listing(target) },
      { action: 'cancel', expected: kNotAnswered + listing(target) },
    ];
    for (const { action, expected } of cases) {
      answer = async () => ({ action });
      assert.equal(successText(await include(server)), expected, action);
      // Only the explain went to the app: nothing was included.
      assert.deepEqual(app.takeRequests(), [explainRequest(target)], action);
    }
    // Each question is a request of its own, numbered on.
    assert.deepEqual(questions.map((question) => question.id),
      ['vantle-elicit-1', 'vantle-elicit-2', 'vantle-elicit-3']);
  });

  test('a question nobody answers is withdrawn after the time-out', async () => {
    const impatient = await openServer({ VANTLE_MCP_ELICIT_TIMEOUT: '2' });
    try {
      const asked = questions.length;
      // The handler never answers; it ends only when the server withdraws the question.
      answer = (extra) => new Promise((resolve, reject) => {
        extra.signal.addEventListener('abort', () => reject(new Error('withdrawn')));
      });
      const started = Date.now();
      assert.equal(successText(await include(impatient)), kNotAnswered + listing(target));
      // The server waits the whole time-out, from the moment it asked, before giving up.
      assert.ok(Date.now() - started >= 1900, `${Date.now() - started} ms`);
      assert.equal(questions.length, asked + 1);
      const question = questions[asked];
      assert.equal(question.id, 'vantle-elicit-1');
      assert.equal(question.cancelReason, 'no answer within 2s');
      assert.deepEqual(app.takeRequests(), [explainRequest(target)]);
    } finally {
      await closeAndCheck(impatient);
    }
  });

  test('the connection stays clean and the server ends with its input', async () => {
    await closeAndCheck(server);
  });
});

describe('the include question with changes not allowed', () => {
  let app;
  let server;
  let asked = 0;

  before(async () => {
    app = await AppDouble.start({ mcpEnabled: false, reply: kExplainReply });
    server = await ServerConnection.open(app.sandbox, {
      capabilities: { elicitation: {} },
      prepare: (client) => client.setRequestHandler(ElicitRequestSchema, () => {
        asked += 1;
        return { action: 'accept', content: { option: '1' } };
      }),
    });
  });

  after(async () => {
    await server?.client.close();
    await app?.stop();
  });

  test('is refused before the user is bothered, and nothing is included', async () => {
    const target = path.join(app.sandbox.home, 'srv', 'keep me');
    assert.equal(errorText(await server.call('vantle_ignore',
      { action: 'include', paths: [target] })), kGateClosed);
    assert.equal(asked, 0);
    assert.deepEqual(app.takeRequests(), [explainRequest(target)]);
    await closeAndCheck(server);
  });
});

// `vantle mcp serve` spoken to in raw JSON-RPC lines, for a protocol version the SDK may not
// speak: requests are numbered here, and every line the server writes is kept.
class RawServer {
  static start(sandbox) {
    const child = spawn(program('VANTLE_BINARY'), ['mcp', 'serve'],
      { env: sandbox.environment(), cwd: sandbox.home, stdio: ['pipe', 'pipe', 'pipe'] });
    return new RawServer(child);
  }

  constructor(child) {
    this.child = child;
    this.messages = [];
    this.stderr = '';
    this.nextId = 1;
    this.closed = new Promise((resolve) => child.on('close', (code) => resolve(code)));
    child.stderr.setEncoding('utf8').on('data', (text) => { this.stderr += text; });
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      this.messages.push(JSON.parse(line));
    });
  }

  send(message) {
    this.child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  }

  // Sends a request and resolves with the server's response to it.
  async request(method, params) {
    const id = this.nextId++;
    this.send({ id, method, params });
    return waitFor(`the response to ${method} (${id})`,
      () => this.messages.find((message) => message.id === id && !('method' in message)),
      { timeoutMs: kCallTimeoutMs, describe: () => JSON.stringify(this.messages) });
  }

  async close() {
    this.child.stdin.end();
    return this.closed;
  }
}

describe('the include question on protocol 2026-07-28, answered on the retry', () => {
  const kCapabilities = { 'io.modelcontextprotocol/clientCapabilities': { elicitation: {} } };
  let app;
  let server;
  let target;
  let args;

  before(async () => {
    app = await AppDouble.start({ mcpEnabled: true, reply: kExplainReply });
    target = path.join(app.sandbox.home, 'srv', 'keep me');
    args = { action: 'include', paths: [target] };
    server = RawServer.start(app.sandbox);
    const initialized = await server.request('initialize', {
      protocolVersion: '2026-07-28',
      capabilities: { elicitation: {} },
      clientInfo: { name: 'vantle-raw-client', version: '1.0.0' },
    });
    assert.equal(initialized.result?.protocolVersion, '2026-07-28', JSON.stringify(initialized));
    server.send({ method: 'notifications/initialized' });
  });

  after(async () => {
    if (server && server.child.exitCode === null) await server.close();
    await app?.stop();
  });

  const callIgnore = (callArgs, extra = {}) =>
    server.request('tools/call', { name: 'vantle_ignore', arguments: callArgs, ...extra });

  // Asks the question, which comes back as the result with a fresh token.
  async function ask() {
    const { result } = await callIgnore(args, { _meta: kCapabilities });
    assert.equal(result.resultType, 'input_required', JSON.stringify(result));
    assert.equal(typeof result.requestState, 'string');
    return result;
  }

  const accept = (option) => ({ include_option: { action: 'accept', content: { option } } });

  test('the question comes back as the result, and the retry with its token runs', async () => {
    const result = await ask();
    assert.deepEqual(result.inputRequests, {
      include_option: {
        method: 'elicitation/create',
        params: {
          mode: 'form',
          message: 'How should Vantle bring \u201ckeep me\u201d back into the index?',
          requestedSchema: kQuestionSchema,
        },
      },
    });
    assert.deepEqual(app.takeRequests(), [explainRequest(target)]);

    const retried = await callIgnore(args,
      { requestState: result.requestState, inputResponses: accept('1') });
    assert.equal(retried.result.isError, undefined, JSON.stringify(retried));
    assert.equal(retried.result.resultType, undefined, JSON.stringify(retried));
    assert.deepEqual(app.takeRequests(), [explainRequest(target), includeRequest(target, '1')]);
  });

  test('answers with a tampered token or for other arguments are dropped', async () => {
    const { requestState } = await ask();
    app.takeRequests();
    // One character of the signed payload changed to another of the base64 alphabet.
    const tampered = requestState.slice(0, 10) + (requestState[10] === 'A' ? 'B' : 'A') +
      requestState.slice(11);
    const cases = [
      { label: 'tampered token', callArgs: args, token: tampered },
      { label: 'other path', callArgs: { action: 'include', paths: [`${target}2`] },
        token: requestState },
      { label: 'an extra argument', callArgs: { ...args, reindex: true }, token: requestState },
    ];
    for (const { label, callArgs, token } of cases) {
      const { result } = await callIgnore(callArgs,
        { requestState: token, inputResponses: accept('1') });
      assert.equal(result.isError, true, `${label}: ${JSON.stringify(result)}`);
      assert.equal(textOf(result), kStateRefused, label);
      // The explain ran again to reach the question; nothing was included.
      assert.equal(app.takeRequests().filter((request) => request.command === 'ignore').length,
        0, label);
    }
    // The genuine token still works afterwards.
    const { result } = await callIgnore(args, { requestState, inputResponses: accept('2') });
    assert.equal(result.isError, undefined, JSON.stringify(result));
    assert.deepEqual(app.takeRequests(), [explainRequest(target), includeRequest(target, '2')]);
  });

  test('a request that declares no form support gets the ways back instead', async () => {
    const { result } = await callIgnore(args);
    assert.equal(result.isError, undefined, JSON.stringify(result));
    assert.equal(textOf(result), listing(target));
    assert.deepEqual(app.takeRequests(), [explainRequest(target)]);
  });

  test('the server never sent a request of its own, and ends with its input', async () => {
    assert.deepEqual(server.messages.filter((message) => 'method' in message), []);
    assert.equal(await server.close(), 0);
    assert.doesNotMatch(server.stderr, kSanitizerReport, server.stderr);
  });
});

describe('the management tools and vantle_status against the app\'s test double', () => {
  const kCard = {
    version: '3.1.0', displayName: 'Vantle (test)', description: 'Finds files by name.',
    transport: { command: '/usr/local/bin/vantle', args: ['mcp', 'serve'] },
  };
  let app;
  let server;

  before(async () => {
    app = await AppDouble.start({ mcpEnabled: true, card: kCard,
      reply: { status: 'done', payload: JSON.stringify({ ok: true }) } });
    server = await ServerConnection.open(app.sandbox);
  });

  after(async () => {
    await server?.client.close();
    await app?.stop();
  });

  test('each tool sends the app one request, as the agent, for its command', async () => {
    // Tool, arguments, and the fields its request must carry (beside "origin").
    const cases = [
      ['vantle_ui_settings', {}, { command: 'settings', action: 'ui' }],
      ['vantle_settings_schema', { query: 'buttons under the results' },
        { command: 'settings', action: 'schema', query: 'buttons under the results' }],
      ['vantle_settings_get', { key: 'searchMode' },
        { command: 'settings', action: 'get', key: 'searchMode' }],
      ['vantle_settings_set', { key: 'searchMode', value: 'exact' },
        { command: 'settings', action: 'set', key: 'searchMode', value: 'exact' }],
      ['vantle_scopes', {}, { command: 'scopes', action: 'list', scopes: [] }],
      ['vantle_volumes', { action: 'interval', volume: 'Backup', seconds: 7200 },
        { command: 'volumes', action: 'interval', key: '7200', value: 'Backup' }],
      ['vantle_macs', {}, { command: 'macs', action: 'list' }],
      ['vantle_cloud', { action: 'refresh', location: 'Dropbox' },
        { command: 'cloud', action: 'refresh', value: 'Dropbox' }],
      ['vantle_ignore', { action: 'show' }, { command: 'ignore', action: 'show' }],
      ['vantle_filter_list', { kind: 'quick' }, { command: 'filters', action: 'list', key: 'quick' }],
      ['vantle_filter_write', { kind: 'quick', name: 'Images', extensions: '.png .jpg' },
        { command: 'filters', action: 'write' }],
      ['vantle_filter_delete', { kind: 'folder', name: 'Work' },
        { command: 'filters', action: 'delete', key: 'folder', value: 'Work' }],
      ['vantle_script_list', {}, { command: 'scripts', action: 'list' }],
      ['vantle_script_show', { name: 'unzip' }, { command: 'scripts', action: 'show', value: 'unzip' }],
      ['vantle_script_write', { name: 'unzip', code: 'unzip "$@"' },
        { command: 'scripts', action: 'write' }],
      ['vantle_script_key', { name: 'unzip', key: 'u' }, { command: 'scripts', action: 'key' }],
      ['vantle_script_delete', { name: 'unzip' },
        { command: 'scripts', action: 'delete', value: 'unzip' }],
      ['vantle_shortcuts', { action: 'set', name: 'showInFinder', shortcut: 'cmd+shift+e' },
        { command: 'shortcuts', action: 'set', key: 'showInFinder', value: 'cmd+shift+e' }],
    ];
    app.takeRequests();
    for (const [name, args, fields] of cases) {
      const label = `${name} ${JSON.stringify(args)}`;
      const result = await server.call(name, args);
      assert.deepEqual(JSON.parse(successText(result)), { ok: true }, label);
      const sent = app.takeRequests();
      assert.equal(sent.length, 1, `${label} sent ${JSON.stringify(sent)}`);
      assert.equal(sent[0].origin, 'mcp', label);
      for (const [field, value] of Object.entries(fields)) {
        assert.deepEqual(sent[0][field], value, `${label}: ${field} in ${JSON.stringify(sent[0])}`);
      }
    }
  });

  test('the written filter and script reach the app whole', async () => {
    app.takeRequests();
    successText(await server.call('vantle_filter_write',
      { kind: 'quick', name: 'Images', extensions: '.png .jpg', onByDefault: false }));
    successText(await server.call('vantle_script_write',
      { name: 'unzip', code: 'unzip "$@"', confirm: false }));
    const [filter, script] = app.takeRequests().map((request) => JSON.parse(request.payload));
    assert.equal(filter.name, 'Images', JSON.stringify(filter));
    assert.equal(filter.extensions, '.png .jpg', JSON.stringify(filter));
    assert.equal(filter.isDefault, false, JSON.stringify(filter));
    assert.equal(script.name, 'unzip', JSON.stringify(script));
    assert.equal(script.code, 'unzip "$@"', JSON.stringify(script));
    assert.equal(script.confirm, false, JSON.stringify(script));
  });

  test('vantle_status reports the gate open and copies the card in', async () => {
    const status = JSON.parse(successText(await server.call('vantle_status')));
    assert.equal(status.mcp.enabled, true, JSON.stringify(status));
    assert.equal(status.mcp.allowScripts, false, JSON.stringify(status));
    // The test double holds the app's socket, so the app counts as running.
    assert.equal(status.mcp.running, true, JSON.stringify(status));
    assert.equal(status.mcp.cardPath, path.join(app.sandbox.dataHome, 'Vantle', 'mcp.json'));
    assert.equal(status.mcp.serverCommand, '/usr/local/bin/vantle mcp serve');
    assert.equal(status.displayName, 'Vantle (test)');
    assert.equal(status.description, 'Finds files by name.');
    assert.equal(status.version, '3.1.0');
    // Reading the status asks the app nothing.
    assert.deepEqual(app.takeRequests(), []);
  });

  test('the connection stays clean and the server ends with its input', async () => {
    await closeAndCheck(server);
  });
});
