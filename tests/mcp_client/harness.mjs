// What the MCP client tests share: the built programs (named by the environment that CTest sets),
// a private home and XDG folders for each suite, background programs (the app stand-in, its test
// double), an MCP client connected to `vantle mcp serve`, and the check every tool's input schema
// must pass.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv2020 from 'ajv/dist/2020.js';

// The app's local socket, inside the runtime folder.
export const kSocketName = 'com.quietforge.Vantle.cli';

// Under the sanitizer build on a shared two-core machine a walk or a command can take a while;
// every wait is for a condition, and these only bound how long a broken build can hang.
export const kWaitMs = 60_000;
export const kCallTimeoutMs = 120_000;

// A built program from the environment: VANTLE_BINARY, VANTLE_APP or VANTLE_DOUBLE.
export function program(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through ctest`);
  return value;
}

// A throw-away home: one temporary folder holding home/, runtime/ (mode 0700, as the app's
// socket folder must be), config/, data/, cache/ and state/, so that nothing the tests start
// sees the real user's files, settings or running app.
export class Sandbox {
  constructor() {
    this.root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-mcp-client-')));
    this.home = path.join(this.root, 'home');
    this.runtimeDir = path.join(this.root, 'runtime');
    this.configHome = path.join(this.root, 'config');
    this.dataHome = path.join(this.root, 'data');
    this.cacheHome = path.join(this.root, 'cache');
    this.stateHome = path.join(this.root, 'state');
    for (const folder of [this.home, this.runtimeDir, this.configHome, this.dataHome,
      this.cacheHome, this.stateHome]) {
      fs.mkdirSync(folder);
    }
    // mkdir's mode is filtered by the umask; chmod is not.
    fs.chmodSync(this.runtimeDir, 0o700);
  }

  get socketPath() {
    return path.join(this.runtimeDir, kSocketName);
  }

  // The whole environment of a program started here: nothing from the real one but PATH and the
  // sanitizers' options, so a variable of the developer's (VANTLE_ORIGIN, say) changes nothing.
  environment() {
    const environment = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: this.home,
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: this.dataHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_STATE_HOME: this.stateHome,
    };
    for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'TSAN_OPTIONS']) {
      if (process.env[name] !== undefined) environment[name] = process.env[name];
    }
    return environment;
  }

  // Makes a file holding "x", or a folder when the path ends in "/", with its parents.
  make(file) {
    if (file.endsWith('/')) {
      fs.mkdirSync(file, { recursive: true });
    } else {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, 'x');
    }
    return file;
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// Polls `condition` (sync or async) until it gives a true value, which is returned; throws after
// `timeoutMs` naming what was awaited and, when given, what `describe` says about the last state.
export async function waitFor(what, condition, { timeoutMs = kWaitMs, describe } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() >= until) {
      const state = describe ? `; last seen: ${await describe()}` : '';
      throw new Error(`timed out waiting for ${what}${state}`);
    }
    await sleep(50);
  }
}

// Runs the built `vantle` with `args` in the sandbox; resolves with its status and both streams.
export function runVantle(sandbox, args, { cwd = sandbox.home } = {}) {
  return new Promise((resolve) => {
    execFile(program('VANTLE_BINARY'), args,
      { env: sandbox.environment(), cwd, timeout: kWaitMs, encoding: 'utf8' },
      (error, stdout, stderr) => {
        const status = error ? (typeof error.code === 'number' ? error.code : -1) : 0;
        resolve({ status, stdout, stderr });
      });
  });
}

// A program run in the background for a suite, started and awaited until its standard output
// holds `ready`; stop() ends it with SIGTERM (SIGKILL if it lingers).
export class Background {
  static async start(command, args, { env, cwd, ready }) {
    const child = spawn(command, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    const running = new Background(child);
    await waitFor(`${path.basename(command)} to say "${ready.trim()}"`, () => {
      if (running.exited) {
        const name = path.basename(command);
        throw new Error(`${name} ended (${running.exitStatus}): ${running.stderr}`);
      }
      return running.stdout.includes(ready);
    }, { describe: () => JSON.stringify(running.stderr) });
    return running;
  }

  constructor(child) {
    this.child = child;
    this.stdout = '';
    this.stderr = '';
    this.exited = false;
    this.exitStatus = null;
    child.stdout.setEncoding('utf8').on('data', (text) => { this.stdout += text; });
    child.stderr.setEncoding('utf8').on('data', (text) => { this.stderr += text; });
    this.closed = new Promise((resolve) => {
      child.on('close', (code, signal) => {
        this.exited = true;
        this.exitStatus = code ?? signal;
        resolve(this.exitStatus);
      });
      // A program that cannot be started at all (a wrong path) never closes.
      child.on('error', (error) => {
        this.exited = true;
        this.exitStatus = error.message;
        resolve(this.exitStatus);
      });
    });
  }

  async stop() {
    if (this.exited) return this.exitStatus;
    this.child.kill('SIGTERM');
    const lingering = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
    const status = await this.closed;
    clearTimeout(lingering);
    return status;
  }
}

// What a sanitizer prints when it finds a fault; none of it may appear on a program's stderr.
export const kSanitizerReport = /ERROR: (Address|Leak|Thread)Sanitizer|runtime error:/;

// `vantle mcp serve` started by the official client's stdio transport in the sandbox's
// environment (plus `environment`, such as a shorter elicitation time-out), and the client
// connected to it (so `initialize` has been exchanged). `capabilities` are the client's own, as
// `initialize` announces them; handlers for the requests they allow are set on `client` before
// `prepare` returns, so none of the server's requests can arrive unhandled.
export class ServerConnection {
  static async open(sandbox,
    { cwd = sandbox.home, capabilities = {}, environment = {}, prepare } = {}) {
    const transport = new StdioClientTransport({
      command: program('VANTLE_BINARY'),
      args: ['mcp', 'serve'],
      env: { ...sandbox.environment(), ...environment },
      cwd,
      stderr: 'pipe',
    });
    const connection = new ServerConnection(transport, capabilities);
    prepare?.(connection.client);
    await connection.client.connect(transport);
    return connection;
  }

  constructor(transport, capabilities = {}) {
    this.transport = transport;
    this.stderr = '';
    transport.stderr.setEncoding('utf8').on('data', (text) => { this.stderr += text; });
    this.client = new Client({ name: 'vantle-mcp-client-tests', version: '1.0.0' },
      { capabilities });
    // Whatever the client could not match or read (a reply to a notification, a line that is not
    // JSON-RPC) lands here; the suites check that nothing did.
    this.protocolErrors = [];
    this.client.onerror = (error) => { this.protocolErrors.push(String(error?.message ?? error)); };
  }

  // Calls a tool and returns its result, failing the test when the call itself fails (a
  // JSON-RPC error, a time-out, or a result the client's schema rejects).
  call(name, args = {}, { timeout = kCallTimeoutMs } = {}) {
    return this.client.callTool({ name, arguments: args }, undefined, { timeout });
  }

  // Ends the server by closing its input, as an agent host does, and resolves once its standard
  // error has ended.
  async close() {
    const ended = new Promise((resolve) => {
      if (this.transport.stderr.readableEnded) resolve();
      this.transport.stderr.once('end', resolve);
      setTimeout(resolve, 10_000).unref();
    });
    await this.client.close();
    await ended;
  }
}

// The one text of a result's content, checked to be a single text item.
export function textOf(result) {
  if (!Array.isArray(result.content) || result.content.length !== 1 ||
      result.content[0].type !== 'text' || typeof result.content[0].text !== 'string') {
    throw new Error(`expected one text item, got ${JSON.stringify(result)}`);
  }
  return result.content[0].text;
}

// The problems of one tool's input schema, none for a sound one. Two checks: the JSON Schema
// validator that the MCP SDK itself uses, in strict mode (unknown keywords, "required" naming an
// undefined property, contradictory types, a schema that breaks the 2020-12 meta-schema), and the
// narrow shape every vantle tool's schema keeps: an object of typed properties, arrays of texts,
// counts with a minimum, no defaults.
const kPropertyTypes = new Set(['string', 'integer', 'number', 'boolean', 'array']);
const kPropertyKeys = new Set(['type', 'description', 'enum', 'minimum', 'items']);

export function schemaProblems(schema) {
  const problems = [];
  try {
    new Ajv2020({ strict: true, allErrors: true }).compile(schema);
  } catch (error) {
    problems.push(`strict JSON Schema: ${error.message}`);
  }
  if (schema === null || typeof schema !== 'object' || Array.isArray(schema)) {
    return [...problems, 'not an object'];
  }
  if (schema.type !== 'object') problems.push(`type is ${JSON.stringify(schema.type)}`);
  const properties = schema.properties;
  if (properties === null || typeof properties !== 'object' || Array.isArray(properties)) {
    return [...problems, 'properties is not an object'];
  }
  for (const key of Object.keys(schema)) {
    if (!['type', 'properties', 'required'].includes(key)) problems.push(`unexpected key ${key}`);
  }
  if ('required' in schema) {
    if (!Array.isArray(schema.required) || schema.required.length === 0) {
      problems.push('required is not a list of names');
    } else {
      for (const name of schema.required) {
        if (!Object.hasOwn(properties, name)) problems.push(`required ${name} is not a property`);
      }
    }
  }
  for (const [name, property] of Object.entries(properties)) {
    if (property === null || typeof property !== 'object') {
      problems.push(`${name} is not an object`);
      continue;
    }
    if (!kPropertyTypes.has(property.type)) problems.push(`${name} has type ${property.type}`);
    for (const key of Object.keys(property)) {
      if (!kPropertyKeys.has(key)) problems.push(`${name} has ${key}`);
    }
    if (property.type === 'array' &&
        JSON.stringify(property.items) !== JSON.stringify({ type: 'string' })) {
      problems.push(`${name} is an array of ${JSON.stringify(property.items)}`);
    }
    if ('enum' in property && (!Array.isArray(property.enum) || property.enum.length === 0 ||
        !property.enum.every((value) => typeof value === 'string'))) {
      problems.push(`${name} has an enum that is not a list of texts`);
    }
    if ('minimum' in property && property.minimum !== 1) {
      problems.push(`${name} has minimum ${property.minimum}`);
    }
    if ('description' in property &&
        (typeof property.description !== 'string' || property.description === '')) {
      problems.push(`${name} has an empty description`);
    }
  }
  return problems;
}
