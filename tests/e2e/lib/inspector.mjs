// Reads a live web view through WebKitGTK's remote inspector. The window process is started with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT; that server lists the inspectable pages as HTML and
// speaks the inspector protocol over a WebSocket per page. A page-level connection talks to the
// page's current target through Target.sendMessageToTarget, and the target can change when the
// page navigates to another process, so the connection follows the Target events.
//
// Needs Node's global WebSocket (node --experimental-websocket on Node 20).

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// [{url, socketPath}] from the server's listing page.
export async function listTargets(host) {
  const html = await (await fetch(`http://${host}/`)).text();
  const rows = html.split('<tr>').slice(1);
  const targets = [];
  for (const row of rows) {
    const url = /class="targeturl">([^<]*)</.exec(row);
    const socket = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(row);
    if (url && socket) targets.push({ url: decodeEntities(url[1]), socketPath: socket[1] });
  }
  return targets;
}

function decodeEntities(text) {
  return text.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"');
}

export class PageSession {
  constructor(socket) {
    this.socket = socket;
    this.targetId = null;
    this.nextId = 1;
    this.pending = new Map();
    this.closed = false;
    socket.onmessage = (event) => this.onMessage(JSON.parse(event.data));
    socket.onclose = () => {
      this.closed = true;
      for (const { reject } of this.pending.values()) reject(new Error('inspector connection closed'));
      this.pending.clear();
    };
  }

  // Waits until the server lists a page whose address passes `accept`, then attaches to it.
  static async attach(host, { accept = (url) => url !== 'about:blank', timeoutMs = 30000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last = 'no answer from the inspector server';
    while (Date.now() < deadline) {
      try {
        const targets = await listTargets(host);
        const target = targets.find((t) => accept(t.url));
        last = `pages listed: ${JSON.stringify(targets.map((t) => t.url))}`;
        if (target) {
          const session = await PageSession.open(`ws://${host}${target.socketPath}`, deadline);
          session.url = target.url;
          return session;
        }
      } catch (error) {
        last = String(error.message || error);
      }
      await sleep(250);
    }
    throw new Error(`no inspectable page at ${host} (${last})`);
  }

  static async open(address, deadline) {
    const socket = new WebSocket(address);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = () => reject(new Error(`cannot connect to ${address}`));
    });
    const session = new PageSession(socket);
    while (!session.targetId) {
      if (Date.now() > deadline || session.closed) throw new Error('the page announced no target');
      await sleep(50);
    }
    return session;
  }

  onMessage(message) {
    switch (message.method) {
      case 'Target.targetCreated':
        // A provisional target (a navigation in progress) only becomes current once committed.
        if (!message.params.targetInfo.isProvisional) this.targetId = message.params.targetInfo.targetId;
        return;
      case 'Target.didCommitProvisionalTarget':
        this.targetId = message.params.newTargetId;
        return;
      case 'Target.targetDestroyed':
        if (this.targetId === message.params.targetId) this.targetId = null;
        return;
      case 'Target.dispatchMessageFromTarget': {
        const inner = JSON.parse(message.params.message);
        const waiter = inner.id !== undefined && this.pending.get(inner.id);
        if (waiter) {
          this.pending.delete(inner.id);
          if (inner.error) waiter.reject(new Error(`${waiter.method}: ${inner.error.message}`));
          else waiter.resolve(inner.result);
        }
        return;
      }
      default:
        return;
    }
  }

  send(method, params = {}, timeoutMs = 10000) {
    if (this.closed) return Promise.reject(new Error('inspector connection closed'));
    if (!this.targetId) return Promise.reject(new Error('the page has no current target'));
    const id = this.nextId++;
    const inner = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer in ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, {
        method,
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
      this.socket.send(JSON.stringify({
        id: 1_000_000 + id,
        method: 'Target.sendMessageToTarget',
        params: { targetId: this.targetId, message: inner },
      }));
    });
  }

  // The value of a JavaScript expression in the page; a thrown exception becomes an Error.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, returnByValue: true });
    if (result.wasThrown) {
      throw new Error(`page threw: ${result.result.description || JSON.stringify(result.result)}`);
    }
    return result.result.value;
  }

  close() {
    if (!this.closed) this.socket.close();
  }
}
