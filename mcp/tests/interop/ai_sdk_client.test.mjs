// The server under the AI SDK's MCP client with its default options, as an
// application built on that SDK runs it: the client opens with a discovery
// probe, falls back to initialize when the server refuses it, then lists the
// tools and calls one against a stand-in for the desktop studio.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { createMCPClient } from "@ai-sdk/mcp";
import { StdioMCPTransport } from "@ai-sdk/mcp/mcp-stdio";

import { startStudio, writeEndpoint } from "./studio.mjs";

const binary = process.env.TARNEVO_BINARY;
if (!binary) throw new Error("TARNEVO_BINARY must name the built tarnevo-comic-mcp binary");

const tempDir = fs.mkdtempSync(path.join(os.tmpdir(), "interop-ai-sdk-"));
let studio;
let client;

before(async () => {
  studio = await startStudio();
  const endpoint = writeEndpoint(path.join(tempDir, "mcp-rpc.json"), studio.url, "t");
  const transport = new StdioMCPTransport({
    command: binary,
    env: { TARNEVOCOMIC_RPC_ENDPOINT: endpoint },
    stderr: "ignore",
  });
  client = await createMCPClient({ transport });
});

after(async () => {
  await client?.close();
  studio?.server.closeAllConnections();
  await new Promise((resolve) => studio?.server.close(resolve) ?? resolve());
  fs.rmSync(tempDir, { recursive: true, force: true });
});

test("connects through the fallback to initialize at the server's protocol version", () => {
  assert.equal(client.initializeResult.protocolVersion, "2025-11-25");
  assert.deepEqual(client.initializeResult.capabilities, { tools: {} });
  assert.ok(client.instructions.startsWith("# TarnevoAI漫剧创作 MCP"));
});

test("lists 74 tools and calls one against the studio", async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 74);
  const result = await client.callTool({ name: "get_chapter", arguments: { chapter_id: 42 } });
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1);
  const expected = { args: { id: 42 }, source: "Claude (sidecar)", tool: "get_chapter" };
  assert.equal(result.content[0].text, JSON.stringify(expected, null, 2));
  assert.equal(studio.requests.length, 1);
  assert.equal(studio.requests[0].headers.authorization, "Bearer t");
});
