// Test client of the print host. The end-to-end driver calls self.pelvornClient over the DevTools
// protocol; every function resolves (never rejects) with a plain object that says what the
// browser delivered, so a test sees failures as data.
//
// Each call has its own time limit: the browser drops a host reply that is not JSON without any
// event, so without a timer a broken answer would hang the driver instead of failing the test.
const HOST_NAME = 'com.pelvorn.print';
const DEFAULT_TIMEOUT_MS = 30000;

function lastErrorText() {
  return chrome.runtime.lastError ? chrome.runtime.lastError.message : null;
}

// One connection (one host process) and a conversation over it: each message is sent after the
// answer to the one before it has arrived, as the host answers strictly in order.
// Resolves with {api, answers: [{ok, reply} | {ok: false, error}], disconnected}.
function converse(messages, timeoutMs = DEFAULT_TIMEOUT_MS) {
  return new Promise((resolve) => {
    const answers = [];
    let port;
    let timer = null;
    let waiting = null;  // resolver of the answer being waited for
    let disconnected = null;
    let finished = false;

    const finish = () => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      try { port.disconnect(); } catch (e) { /* already gone */ }
      resolve({ api: 'connectNative', answers, disconnected });
    };

    try {
      port = chrome.runtime.connectNative(HOST_NAME);
    } catch (e) {
      answers.push({ ok: false, error: 'connectNative threw: ' + e.message });
      resolve({ api: 'connectNative', answers, disconnected });
      return;
    }
    port.onMessage.addListener((reply) => {
      if (waiting) { const w = waiting; waiting = null; w({ ok: true, reply }); }
      else answers.push({ ok: false, error: 'unexpected reply', reply });
    });
    port.onDisconnect.addListener(() => {
      disconnected = lastErrorText() || 'disconnected';
      if (waiting) { const w = waiting; waiting = null; w({ ok: false, error: disconnected }); }
    });

    (async () => {
      let stopped = null;
      for (const message of messages) {
        if (disconnected !== null) stopped = disconnected;
        if (stopped !== null) {
          answers.push({ ok: false, error: 'not sent: ' + stopped });
          continue;
        }
        const answer = await new Promise((got) => {
          waiting = got;
          timer = setTimeout(() => {
            if (waiting === got) { waiting = null; got({ ok: false, error: 'timeout' }); }
          }, timeoutMs);
          try { port.postMessage(message); }
          catch (e) {
            waiting = null;
            got({ ok: false, error: 'postMessage threw: ' + e.message });
          }
        });
        clearTimeout(timer);
        answers.push(answer);
        // After a timeout a late reply could be taken for the next message's: send no more.
        if (answer.error === 'timeout') stopped = 'an earlier message timed out';
      }
      finish();
    })();
  });
}

// One sendNativeMessage: the browser starts a host for this message alone.
// Resolves with {api, ok, reply} or {api, ok: false, error}.
function sendOnce(message, timeoutMs = DEFAULT_TIMEOUT_MS) {
  let timer;
  const timeout = new Promise((resolve) => {
    timer = setTimeout(
      () => resolve({ api: 'sendNativeMessage', ok: false, error: 'timeout' }), timeoutMs);
  });
  const sent = chrome.runtime.sendNativeMessage(HOST_NAME, message).then(
    (reply) => ({ api: 'sendNativeMessage', ok: true, reply }),
    (e) => ({ api: 'sendNativeMessage', ok: false, error: e.message }));
  return Promise.race([sent, timeout]).finally(() => clearTimeout(timer));
}

// Several sendNativeMessage calls issued together, without waiting in between.
function sendTogether(messages, timeoutMs = DEFAULT_TIMEOUT_MS) {
  return Promise.all(messages.map((m) => sendOnce(m, timeoutMs)));
}

self.pelvornClient = { converse, sendOnce, sendTogether };
