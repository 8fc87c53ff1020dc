// The server under the official MCP TypeScript client, as an AI client runs
// it: the SDK spawns the binary, completes the handshake, validates every
// answer against its own schemas and matches the replies of concurrent
// requests by id. A stand-in for the desktop studio on 127.0.0.1 records what
// each tool call posts.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";

import { closedPortUrl, startStudio, writeEndpoint } from "./studio.mjs";

const binary = process.env.TARNEVO_BINARY;
if (!binary) throw new Error("TARNEVO_BINARY must name the built tarnevo-comic-mcp binary");

const DEFAULT_SOURCE = "Claude (sidecar)";
const INSTRUCTIONS_TITLE = "# TarnevoAI漫剧创作 MCP — 你的小说 + 漫剧创作真相源";
const CONNECT_FAILURE = "无法连接 TarnevoAI漫剧创作 主应用（{}）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
const TOOL_NOT_FOUND = "tool not found";
const MISSING_CHAPTER_ID = "failed to deserialize parameters: missing field `chapter_id`";
const TOKEN = "t";

// The three tools that send their id field as "id"; every other field goes
// out under the camelCase form of its name.
const RENAMED = {
  get_chapter: { chapter_id: "id" },
  update_chapter_content: { chapter_id: "id" },
  get_project: { project_id: "id" },
};

const bytewise = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// The server writes every object with its keys in bytewise order.
function sortKeys(value) {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(
    Object.keys(value).sort(bytewise).map((key) => [key, sortKeys(value[key])]),
  );
}

const camelCase = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());

function hostArgs(tool, args) {
  const renamed = RENAMED[tool] ?? {};
  return Object.fromEntries(
    Object.entries(args).map(([key, value]) => [renamed[key] ?? camelCase(key), value]),
  );
}

// A value for every property, optional ones included, of the first non-null
// type. Integers and strings differ from field to field, so that a value
// sent under the wrong key shows; the integers lie outside the 32-bit signed
// range and the strings carry non-ASCII text and characters JSON escapes.
function sampleValue(schema, root, counter) {
  if (schema.$ref) {
    const name = schema.$ref.replace(/^#\/\$defs\//, "");
    assert.ok(root.$defs?.[name], `unresolvable reference ${schema.$ref}`);
    return sampleValue(root.$defs[name], root, counter);
  }
  const type = [schema.type].flat().find((t) => t !== "null");
  const n = ++counter.n;
  switch (type) {
    case "object":
      return Object.fromEntries(
        Object.entries(schema.properties ?? {}).map(([key, property]) => [
          key,
          sampleValue(property, root, counter),
        ]),
      );
    case "array":
      return [sampleValue(schema.items, root, counter)];
    case "integer":
      return schema.format === "uint32" ? 4294967295 - n : 2 ** 40 + n;
    case "string":
      return `样例 ${n} "引号"\t/`;
    case "boolean":
      return n % 2 === 0;
    default:
      throw new Error(`no sample for type ${JSON.stringify(schema.type)}`);
  }
}

const sampleArguments = (schema) => sampleValue(schema, schema, { n: 0 });

function makeAjv() {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  addFormats(ajv);
  ajv.addFormat("int64", {
    type: "number",
    validate: (x) => Number.isInteger(x) && x >= -(2 ** 63) && x < 2 ** 63,
  });
  ajv.addFormat("uint32", {
    type: "number",
    validate: (x) => Number.isInteger(x) && x >= 0 && x <= 0xffffffff,
  });
  return ajv;
}

const tempDir = fs.mkdtempSync(path.join(os.tmpdir(), "interop-"));

const writeEndpointFile = (name, url) => writeEndpoint(path.join(tempDir, name), url, TOKEN);

// Spawns the binary with the SDK's default environment plus the endpoint
// file, the way a client's mcp configuration does.
async function connect(endpointFile) {
  const transport = new StdioClientTransport({
    command: binary,
    env: { TARNEVOCOMIC_RPC_ENDPOINT: endpointFile },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (chunk) => (stderr += chunk));
  const client = new Client({ name: "interop-test", version: "1.0.0" });
  try {
    await client.connect(transport);
  } catch (error) {
    error.message += `\nserver stderr: ${stderr}`;
    throw error;
  }
  return client;
}

const textOf = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};

let studio;
let client;
let tools;

before(async () => {
  studio = await startStudio();
  client = await connect(writeEndpointFile("mcp-rpc.json", studio.url));
  ({ tools } = await client.listTools());
});

after(async () => {
  await client?.close();
  studio?.server.closeAllConnections();
  await new Promise((resolve) => studio?.server.close(resolve) ?? resolve());
  fs.rmSync(tempDir, { recursive: true, force: true });
});

test("the handshake gives the tools capability and the instructions", () => {
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  const info = client.getServerVersion();
  assert.equal(typeof info.name, "string");
  assert.equal(typeof info.version, "string");
  const instructions = client.getInstructions();
  assert.ok(instructions.startsWith(`${INSTRUCTIONS_TITLE}\n`), instructions);
  assert.ok(instructions.endsWith("\n"));
  assert.equal(instructions.split("\n").length, 42, "41 lines, each ending in a line feed");
});

test("ping and the empty lists answer through the SDK's result schemas", async () => {
  assert.deepEqual(await client.ping(), {});
  assert.deepEqual(await client.listPrompts(), { prompts: [] });
  assert.deepEqual(await client.listResources(), { resources: [] });
  assert.deepEqual(await client.listResourceTemplates(), { resourceTemplates: [] });
});

test("74 tools in bytewise name order, each schema compiling under strict draft 2020-12", () => {
  assert.equal(tools.length, 74);
  const names = tools.map((tool) => tool.name);
  assert.deepEqual(names, [...names].sort(bytewise));
  assert.equal(new Set(names).size, names.length);

  const ajv = makeAjv();
  for (const tool of tools) {
    assert.ok(tool.description.length > 0, `${tool.name} has a description`);
    let validate;
    assert.doesNotThrow(() => (validate = ajv.compile(tool.inputSchema)), `${tool.name} compiles`);
    const args = sampleArguments(tool.inputSchema);
    assert.ok(validate(args), `${tool.name}: ${ajv.errorsText(validate.errors)}`);
    for (const required of tool.inputSchema.required ?? []) {
      const { [required]: _, ...partial } = args;
      assert.ok(!validate(partial), `${tool.name} refuses arguments without ${required}`);
    }
  }
});

test("every tool, called at once with schema-valid arguments, posts them and returns the studio's data", async () => {
  const calls = tools.map((tool) => ({ name: tool.name, arguments: sampleArguments(tool.inputSchema) }));
  const results = await Promise.all(calls.map((call) => client.callTool(call)));

  assert.equal(studio.requests.length, calls.length);
  const byTool = new Map(studio.requests.map((request) => [request.body?.tool, request]));
  calls.forEach((call, i) => {
    const request = byTool.get(call.name);
    assert.ok(request, `${call.name} reached the studio`);
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/rpc");
    assert.equal(request.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(request.headers["content-type"], "application/json");
    const expected = { args: hostArgs(call.name, call.arguments), source: DEFAULT_SOURCE, tool: call.name };
    assert.equal(request.raw, JSON.stringify(sortKeys(expected)), call.name);

    const result = results[i];
    assert.equal(result.isError, false, call.name);
    assert.equal(result.structuredContent, undefined);
    assert.equal(textOf(result), JSON.stringify(sortKeys(expected), null, 2), call.name);
  });
});

test("protocol errors reach the SDK as McpError, and nothing is posted", async () => {
  const before = studio.requests.length;
  const cases = [
    [{ name: "no_such_tool", arguments: {} }, TOOL_NOT_FOUND],
    [{ name: "get_chapter", arguments: {} }, MISSING_CHAPTER_ID],
  ];
  for (const [call, message] of cases) {
    await assert.rejects(client.callTool(call), (error) => {
      assert.ok(error instanceof McpError, String(error));
      assert.equal(error.code, -32602);
      assert.equal(error.message, `MCP error -32602: ${message}`);
      assert.equal(error.data, undefined);
      return true;
    });
  }
  assert.equal(studio.requests.length, before);
});

test("with no studio listening the call is an error-flagged tool result", async () => {
  const url = await closedPortUrl();
  const offline = await connect(writeEndpointFile("closed.json", url));
  try {
    const result = await offline.callTool({ name: "list_projects", arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), CONNECT_FAILURE.replace("{}", `error sending request for url (${url})`));
  } finally {
    await offline.close();
  }
});
