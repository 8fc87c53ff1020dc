// A stand-in for the desktop studio on 127.0.0.1 that records what each tool
// call posts.
import fs from "node:fs";
import http from "node:http";

// Answers every POST with {"ok":true,"data":<the request body as received>}.
export async function startStudio() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      const raw = Buffer.concat(chunks).toString("utf8");
      let body = null;
      try {
        body = JSON.parse(raw);
      } catch {
        // left null: the test compares the raw text and shows it
      }
      requests.push({ method: req.method, url: req.url, headers: req.headers, raw, body });
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ ok: true, data: body }));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, requests, url: `http://127.0.0.1:${server.address().port}/rpc` };
}

export async function closedPortUrl() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/rpc`;
}


// Writes the endpoint file the studio would write while it runs.
export function writeEndpoint(file, url, token) {
  fs.writeFileSync(file, JSON.stringify({ url, token }));
  return file;
}
