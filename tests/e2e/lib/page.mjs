// Operates a page shown in a real window as a user would: it reads the page through the inspector
// (texts, visibility, where an element is) and acts on it only with real X input at the
// element's place on the screen.
import { PageSession } from './inspector.mjs';
import * as x11 from './x11.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class PageWindow {
  constructor(session, windowId) {
    this.session = session;
    this.windowId = windowId;
    this.offset = null;  // screen position of the page's viewport origin
  }

  static async attach({ inspectorHost, titlePattern, acceptUrl, timeoutMs = 60000 }) {
    const windowId = await x11.waitForWindow(titlePattern, timeoutMs);
    const session = await PageSession.attach(inspectorHost, { accept: acceptUrl, timeoutMs });
    const page = new PageWindow(session, windowId);
    await page.waitFor('the page has loaded', () => page.eval('document.readyState === "complete"'));
    return page;
  }

  eval(expression) {
    return this.session.evaluate(expression);
  }

  // Facts about one element: present, shown (laid out, not hidden), text, class, rectangle.
  element(id) {
    return this.eval(`(() => {
      const el = document.getElementById(${JSON.stringify(id)});
      if (!el) return { present: false, shown: false };
      const r = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return {
        present: true,
        shown: el.getClientRects().length > 0 && style.visibility !== 'hidden' && r.width > 0 && r.height > 0,
        disabled: !!el.disabled,
        text: el.textContent.trim(),
        className: el.className && el.className.baseVal !== undefined ? el.className.baseVal : el.className,
        rect: { x: r.left, y: r.top, width: r.width, height: r.height },
        viewport: { width: innerWidth, height: innerHeight },
      };
    })()`);
  }

  async text(id) {
    return (await this.element(id)).text;
  }

  async shown(id) {
    return (await this.element(id)).shown;
  }

  // Which of the step panels is shown ("permission", "load", ...), or null.
  currentStep() {
    return this.eval(`(() => {
      const shown = [...document.querySelectorAll('[id^="step-"]')]
        .filter((el) => el.getClientRects().length > 0);
      return shown.length === 1 ? shown[0].id.slice(5) : (shown.length ? shown.map((el) => el.id).join(',') : null);
    })()`);
  }

  async waitFor(description, probe, { timeoutMs = 30000, intervalMs = 250 } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lastError = null;
    while (Date.now() < deadline) {
      try {
        const value = await probe();
        if (value) return value;
        lastError = null;
      } catch (error) {
        lastError = error;
      }
      await sleep(intervalMs);
    }
    throw new Error(`timed out after ${timeoutMs} ms waiting for ${description}` +
                    (lastError ? ` (last error: ${lastError.message})` : ''));
  }

  waitForStep(step, timeoutMs = 30000) {
    return this.waitFor(`the step "${step}"`, async () => (await this.currentStep()) === step, { timeoutMs });
  }

  // Finds where the viewport's origin lies on the screen by moving the real pointer over the
  // window and reading where the page saw it: no assumption about frames, borders or menus.
  async calibrate() {
    await this.eval(`window.__e2ePointer = null; if (!window.__e2eListening) {
      window.__e2eListening = true;
      addEventListener('mousemove', (e) => { window.__e2ePointer = [e.clientX, e.clientY]; }, true);
    } true`);
    const g = x11.windowGeometry(this.windowId);
    const probe = { x: g.x + Math.floor(g.width / 2), y: g.y + Math.floor(g.height / 2) };
    for (let attempt = 0; attempt < 20; attempt++) {
      x11.moveMouse(probe.x + (attempt % 2), probe.y + (attempt % 2));
      await sleep(100);
      const seen = await this.eval('window.__e2ePointer');
      if (seen) {
        this.offset = { x: probe.x + (attempt % 2) - seen[0], y: probe.y + (attempt % 2) - seen[1] };
        return this.offset;
      }
    }
    throw new Error('the page never saw the pointer move over its window');
  }

  // A left click in the middle of a shown, enabled element.
  async click(id) {
    let info = await this.waitFor(`#${id} to be shown and enabled`, async () => {
      const e = await this.element(id);
      return e.shown && !e.disabled ? e : null;
    }, { timeoutMs: 10000 });
    const inView = (r, v) => r.y >= 0 && r.y + r.height <= v.height && r.x >= 0 && r.x + r.width <= v.width;
    if (!inView(info.rect, info.viewport)) {
      // Stands in for the user's scrolling; the click itself is still a real one.
      await this.eval(`document.getElementById(${JSON.stringify(id)}).scrollIntoView({block: 'center'})`);
      await sleep(150);
      info = await this.element(id);
    }
    x11.raise(this.windowId);
    if (!this.offset) await this.calibrate();
    const x = this.offset.x + info.rect.x + info.rect.width / 2;
    const y = this.offset.y + info.rect.y + info.rect.height / 2;
    x11.clickAt(x, y);
    await sleep(150);
  }

  close() {
    this.session.close();
  }
}
