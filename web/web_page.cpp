/*
 * Holds the browser side of the chat as constant strings and looks them up by request path. The
 * HTML is an empty frame, the style sheet lays it out, and the script fills it: the script opens
 * the event stream, turns setup, who, channels and line events into elements, and posts a guest's
 * name and lines back. The three texts depend on each other by element ids and class names, so a
 * rename in one must be made in the others. Nothing here changes at run time, which lets callers
 * keep the pointers they get.
 */
#include "web/web_page.h"

#include <cstring>

namespace tvx {

namespace {

// The page holds no text of the board: everything comes by the event stream and is set
// with textContent, so nothing a caller types is ever read as markup.
const char kIndex[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Board chat</title>
<link rel="stylesheet" href="style.css">
<script src="app.js" defer></script>
</head>
<body>
<header>
  <h1 id="title">Board chat</h1>
  <span id="state" class="down">connecting</span>
</header>
<main>
  <section id="who-box">
    <h2>On the board</h2>
    <table id="who">
      <thead><tr><th>Line</th><th>Name</th><th>City</th><th>Where</th></tr></thead>
      <tbody></tbody>
    </table>
  </section>
  <section id="channels-box">
    <h2>Channels</h2>
    <ul id="channels"></ul>
  </section>
  <section id="lines-box">
    <h2>Chat</h2>
    <div id="tabs"></div>
    <ol id="lines"></ol>
    <p id="none" hidden>The sysop publishes no channel here.</p>
    <form id="join" hidden>
      <label for="guest-name">Your name</label>
      <input id="guest-name" maxlength="20" autocomplete="nickname" required>
      <button type="submit">Join as a guest</button>
    </form>
    <form id="say" hidden>
      <input id="say-text" maxlength="200" autocomplete="off" required>
      <button type="submit">Say</button>
    </form>
    <p id="guest-word" role="status"></p>
  </section>
</main>
</body>
</html>
)HTML";

// The [hidden] rule needs its !important: forms are set to display: flex further down, which would
// otherwise override the browser's own hiding and show the join and say forms when the script has
// hidden them. The chat takes the left two thirds and spans both rows, with the callers and
// channels stacked at the right; under 50em all three fall into one column. #lines has a fixed
// height and scrolls by itself, which the script's scroll handling relies on. The classes up,
// down, on, guest, action, topic, time and from are set by the script.
const char kStyle[] = R"CSS(:root { color-scheme: dark; }
[hidden] { display: none !important; }
body { margin: 0; background: #000; color: #ccc; font: 15px/1.4 monospace; }
header { display: flex; align-items: baseline; gap: 1em; padding: .5em 1em;
         background: #00a; color: #fff; }
h1 { font-size: 1.2em; margin: 0; flex: 1; }
h2 { font-size: 1em; color: #5ff; margin: .8em 0 .3em; }
main { display: grid; grid-template-columns: minmax(0, 2fr) minmax(0, 1fr);
       grid-template-rows: auto 1fr; gap: 0 1.5em; padding: 0 1em 1em; max-width: 80em; }
#lines-box { grid-column: 1; grid-row: 1 / span 2; }
#who-box, #channels-box { grid-column: 2; }
#channels-box { grid-row: 2; }
@media (max-width: 50em) {
  main { grid-template-columns: minmax(0, 1fr); }
  #lines-box, #who-box, #channels-box { grid-column: 1; grid-row: auto; }
}
table { border-collapse: collapse; width: 100%; }
th { text-align: left; color: #ff5; }
td, th { padding: 0 .5em 0 0; vertical-align: top; overflow-wrap: anywhere; }
th, #who td:first-child, #who td:last-child { white-space: nowrap; }
ul, ol { list-style: none; padding: 0; margin: 0; }
#channels li { margin-bottom: .3em; }
.topic { color: #5f5; }
#lines { height: 60vh; overflow-y: auto; border: 1px solid #333; padding: .3em; }
#lines li { white-space: pre-wrap; overflow-wrap: anywhere; }
.time { color: #777; }
.from { color: #ff5; }
.guest .from { color: #f5f; }
.action { color: #5ff; }
#tabs button { background: #222; color: #ccc; border: 1px solid #555; margin: 0 .3em .3em 0;
               font: inherit; }
#tabs button.on { background: #00a; color: #fff; }
form { display: flex; gap: .5em; margin-top: .5em; flex-wrap: wrap; }
input { flex: 1; min-width: 8em; font: inherit; background: #111; color: #fff;
        border: 1px solid #555; }
#state.up { color: #5f5; }
#state.down { color: #f55; }
)CSS";

// A setup event empties the kept lines, because a new stream sends setup first and then the recent
// lines again; without that a reconnect would show them twice. Lines are kept for each channel, at
// most 300, so changing tabs redraws without asking the server. addLine follows the newest line
// only if the list was within 4 pixels of its end, so a reader who scrolled back stays put.
// Channel numbers are compared with !==, so setup and line events must both send them as JSON
// numbers. The guest token lives only in this closure: a reload loses it, and a reply with gone
// set clears it and brings the join form back.
const char kScript[] = R"JS('use strict';
(function () {
  const MAX_LINES = 300;
  let setup = { published: [], guests: false };
  let shown = 0;           // the channel whose lines are shown
  const lines = {};        // channel: [line, ...]
  let token = '';

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function clock(ms) {
    const d = new Date(ms);
    return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  }

  function showWho(callers) {
    const body = document.querySelector('#who tbody');
    body.replaceChildren();
    for (const c of callers) {
      const row = el('tr');
      row.append(el('td', String(c.line)), el('td', c.name, 'name'), el('td', c.city),
                 el('td', c.where));
      body.append(row);
    }
  }

  function showChannels(channels) {
    const list = document.getElementById('channels');
    list.replaceChildren();
    for (const c of channels) {
      const item = el('li');
      item.dataset.channel = String(c.channel);
      item.append(el('span', 'Channel ' + c.channel + ' (' + c.people + ')'));
      if (c.topic) item.append(' ', el('span', c.topic, 'topic'));
      list.append(item);
    }
  }

  function lineItem(l) {
    const item = el('li', undefined, l.guest ? 'guest' : '');
    item.dataset.channel = String(l.channel);
    item.append(el('span', clock(l.time), 'time'), ' ');
    if (l.action) {
      item.append(el('span', l.text, 'action'));
    } else {
      item.append(el('span', '(' + l.node + ':' + l.name + ')', 'from'), ' ',
                  el('span', l.text, 'text'));
    }
    return item;
  }

  function showLines() {
    const list = document.getElementById('lines');
    list.replaceChildren(...(lines[shown] || []).map(lineItem));
    list.scrollTop = list.scrollHeight;
    for (const b of document.querySelectorAll('#tabs button'))
      b.classList.toggle('on', b.dataset.channel === String(shown));
  }

  function addLine(l) {
    const kept = lines[l.channel] || (lines[l.channel] = []);
    kept.push(l);
    if (kept.length > MAX_LINES) kept.shift();
    if (l.channel !== shown) return;
    const list = document.getElementById('lines');
    const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    list.append(lineItem(l));
    while (list.children.length > MAX_LINES) list.firstChild.remove();
    if (atEnd) list.scrollTop = list.scrollHeight;
  }

  function showSetup(s) {
    setup = s;
    document.getElementById('title').textContent = s.title;
    document.title = s.title;
    const tabs = document.getElementById('tabs');
    tabs.replaceChildren();
    for (const c of s.published) {
      const b = el('button', 'Channel ' + c);
      b.type = 'button';
      b.dataset.channel = String(c);
      b.addEventListener('click', () => { shown = c; showLines(); });
      tabs.append(b);
    }
    if (!s.published.includes(shown)) shown = s.published.length ? s.published[0] : 0;
    document.getElementById('none').hidden = s.published.length > 0;
    document.getElementById('join').hidden = !s.guests || token !== '' || !s.published.length;
    document.getElementById('say').hidden = !s.guests || token === '';
    showLines();
  }

  function word(text) { document.getElementById('guest-word').textContent = text; }

  async function post(path, fields) {
    const reply = await fetch(path, { method: 'POST', body: new URLSearchParams(fields) });
    return reply.json();
  }

  document.getElementById('join').addEventListener('submit', async (e) => {
    e.preventDefault();
    const name = document.getElementById('guest-name').value;
    try {
      const r = await post('guest', { name: name });
      if (!r.ok) { word(r.error); return; }
      token = r.token;
      word('You are on as ' + r.name + '.');
      showSetup(setup);
    } catch (err) { word('The board did not answer.'); }
  });

  document.getElementById('say').addEventListener('submit', async (e) => {
    e.preventDefault();
    const input = document.getElementById('say-text');
    try {
      const r = await post('say', { token: token, channel: String(shown), text: input.value });
      if (r.ok) { input.value = ''; word(''); return; }
      word(r.error);
      if (r.gone) { token = ''; showSetup(setup); }
    } catch (err) { word('The board did not answer.'); }
  });

  function connect() {
    const state = document.getElementById('state');
    const events = new EventSource('events');
    events.addEventListener('open', () => { state.textContent = 'live'; state.className = 'up'; });
    events.addEventListener('error', () => { state.textContent = 'reconnecting';
                                              state.className = 'down'; });
    events.addEventListener('setup', (e) => {
      for (const k of Object.keys(lines)) delete lines[k];
      showSetup(JSON.parse(e.data));
    });
    events.addEventListener('who', (e) => showWho(JSON.parse(e.data)));
    events.addEventListener('channels', (e) => showChannels(JSON.parse(e.data)));
    events.addEventListener('line', (e) => addLine(JSON.parse(e.data)));
  }
  connect();
})();
)JS";

// Both "/" and "/index.html" give the same page. It names its script, style sheet, event stream
// and post paths relatively, so they resolve alike from either. Bodies are read as zero-terminated
// strings, so a file with a zero byte in it cannot be served from this table. A new file needs a
// row here and nothing else.
const PageFile kFiles[] = {
    {"/", "text/html; charset=utf-8", kIndex},
    {"/index.html", "text/html; charset=utf-8", kIndex},
    {"/app.js", "text/javascript; charset=utf-8", kScript},
    {"/style.css", "text/css; charset=utf-8", kStyle},
};

}  // namespace

// Compares the whole path, letter case included, so the caller must cut a query off first: Handle
// turns "/app.js?v=2" into "/app.js" before it asks. The pointer leads into the constant table and
// stays good for the whole run; nobody frees it.
const PageFile* FindPageFile(const std::string& path) {
  for (const PageFile& f : kFiles)
    if (path == f.Path) return &f;
  // Handle answers this with a 404. Paths that are not files end here as well when asked for with
  // another method, such as GET /say or HEAD /events.
  return nullptr;
}

}  // namespace tvx
