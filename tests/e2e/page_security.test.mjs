import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { inPage, launchHub } from './harness.mjs';

describe('the embedded page and its policy', () => {
  let hub;
  let server;
  let requests = 0;
  before(async () => {
    server = http.createServer((req, res) => {
      requests += 1;
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.end('reached');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    hub = await launchHub();
  });
  after(async () => {
    await hub?.close();
    server?.close();
  });

  test('the page comes from the private scheme with the policy on every HTML response', async () => {
    const answer = await inPage(
      hub.driver,
      `
      const response = await fetch('/index.html');
      return { origin: location.origin, href: location.href,
               type: response.headers.get('Content-Type'),
               policy: response.headers.get('Content-Security-Policy') };`,
    );
    assert.equal(answer.value.origin, 'fenra://localhost');
    assert.equal(answer.value.href, 'fenra://localhost/index.html');
    assert.equal(answer.value.type, 'text/html');
    assert.equal(
      answer.value.policy,
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
        "img-src 'self' data:; connect-src 'self' fenra-ipc: http://fenra-ipc.localhost " +
        `https://${process.env.FENRA_ACCOUNT_HOST || 'account.fenraoffice.example'}`,
    );
  });

  test('paths fall back to .html, /index.html and finally the hub page', async () => {
    const answer = await inPage(
      hub.driver,
      `
      const page = await (await fetch('/index.html')).text();
      const probe = async (path) => {
        const response = await fetch(path);
        const body = await response.text();
        return { path, type: response.headers.get('Content-Type'), isPage: body === page,
                 policy: response.headers.has('Content-Security-Policy') };
      };
      return Promise.all(['/', '/shell/titlebar', '/no/such/file.js', '/theme.js',
                          '/shell/theme.css'].map(probe));`,
    );
    assert.deepEqual(answer.value, [
      { path: '/', type: 'text/html', isPage: true, policy: true },
      { path: '/shell/titlebar', type: 'text/html', isPage: true, policy: true },
      { path: '/no/such/file.js', type: 'text/html', isPage: true, policy: true },
      { path: '/theme.js', type: 'text/javascript', isPage: false, policy: false },
      { path: '/shell/theme.css', type: 'text/css', isPage: false, policy: false },
    ]);
  });

  test('an inline script does not run; an inline style applies', async () => {
    const answer = await inPage(
      hub.driver,
      `
      const violations = [];
      let refused;
      const reported = new Promise((resolve) => (refused = resolve));
      document.addEventListener('securitypolicyviolation', (e) => {
        violations.push(e.violatedDirective);
        if (e.violatedDirective.startsWith('script-src')) refused();
      });
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      const probe = document.createElement('div');
      probe.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.appendChild(probe);
      // An inline script runs as it is inserted, or is refused then; the refusal's report
      // follows, so once it is in, the script has had its one chance.
      if (!window.__inlineRan) await reported;
      return { ran: window.__inlineRan === true, colour: getComputedStyle(probe).color,
               violations };`,
    );
    assert.equal(answer.value.ran, false);
    assert.equal(answer.value.colour, 'rgb(1, 2, 3)');
    assert.ok(
      answer.value.violations.some((d) => d.startsWith('script-src')),
      JSON.stringify(answer.value.violations),
    );
  });

  test('a fetch to another origin is refused by the policy and never sent', async () => {
    const { port } = server.address();
    const answer = await inPage(
      hub.driver,
      `
      try { await fetch(arguments[0]); return 'fetched'; }
      catch (error) { return 'refused'; }`,
      `http://127.0.0.1:${port}/`,
    );
    assert.deepEqual(answer, { value: 'refused' });
    assert.equal(requests, 0);
  });
});

describe('automation', () => {
  test('is refused unless the program is started with --automation', async () => {
    // The driver reaches the started program, which declines the automation session; any
    // other failure to start (the display, the driver, a time-out) is not this refusal.
    await assert.rejects(launchHub({ args: [] }), (error) => {
      assert.equal(error.name, 'SessionNotCreatedError', error.stack);
      assert.match(error.message, /^Failed to match capabilities\n/);
      return true;
    });
  });
});
