// The web application's update flow from a real page: a check with an empty argument record,
// then download-and-install of the offered update with a channel for its events. The page
// shows what a user would see and reports every step through the log command. A test may
// give the commands' options in the page's query: "check" and "install", each a JSON record.
const bridge = window.__varenta;
const status = document.getElementById('status');
const report = (message) => bridge.invoke('plugin:log|log', { level: 3, message: `update-test: ${message}`, location: 'update_test.js' });
const show = (text) => { status.textContent = text; };
const query = new URLSearchParams(location.search);
const checkOptions = JSON.parse(query.get('check') ?? '{}');
const installOptions = JSON.parse(query.get('install') ?? '{}');

// The text of the last JSON answer of the command endpoint, as it arrived.
let answerText = null;
Response.prototype.json = function () {
  return this.text().then((text) => {
    answerText = text;
    return JSON.parse(text);
  });
};

async function flow() {
  let update;
  try {
    update = await bridge.invoke('plugin:updater|check', checkOptions);
  } catch (error) {
    show(String(error));
    return report(`check failed ${error}`);
  }
  const checkText = answerText;
  if (update === null) {
    show('Varenta is up to date.');
    return report('check null');
  }
  show(`Version ${update.version} is available. ${update.body}`);
  await report(`check offered ${JSON.stringify({ version: update.version, body: update.body })}`);
  await report(`check answer ${checkText}`);

  // Each event is reported before the next is delivered: the channel waits for its handler.
  const onEvent = new bridge.Channel((event) => report(`event ${JSON.stringify(event)}`));
  try {
    await bridge.invoke('plugin:updater|download_and_install', { ...installOptions, onEvent, rid: update.rid });
    return report('install answered');
  } catch (error) {
    show(String(error));
    await report(`install failed ${error}`);
    return report(`still running ${await bridge.invoke('plugin:app|version')}`);
  }
}

flow().finally(() => report('done'));
