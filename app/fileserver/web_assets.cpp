// The search page, its script and its style sheet, as the server sends them.
#include "app/fileserver/web_page.hpp"

namespace vantle::app::fileserver {

// Three string literals make up the search page, with script and style as separate resources
// because the policy in web_page.cpp blocks inline ones. The script finds its elements by the ids
// in this markup, so an id changed here must change there too, and `defer` makes it run once they
// exist. Typing raises `newest`, waits 150 ms, posts to /search and turns each result into a row
// linking to /file; an emptied box also raises the number, so a late answer cannot refill the
// list. For /a/b.txt a row shows b.txt over /a, and for /b.txt the folder is /.
const std::string_view kSearchPage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vantle</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<main>
<h1 id="title">Vantle</h1>
<input id="query" type="search" autocomplete="off" autocapitalize="off" spellcheck="false"
       placeholder="Search files" aria-label="Search files" autofocus>
<p id="status" role="status"></p>
<ul id="results"></ul>
<footer><button id="forget" type="button">Forget this browser</button></footer>
</main>
</body>
</html>
)html";

// Every search the person starts has a number, and only the answer to the newest one is shown:
// the answers of a search as one types can come back in any order, and an earlier, slower one
// must not replace a later one. Texts from the server go in as textContent only.
const std::string_view kPageScript = R"js('use strict';

const kTypingPauseMs = 150;
const kMaxResults = 200;

const query = document.getElementById('query');
const results = document.getElementById('results');
const status = document.getElementById('status');
const forget = document.getElementById('forget');

let newest = 0;
let pause = 0;

function nameOf(path) {
  return path.slice(path.lastIndexOf('/') + 1) || path;
}

function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash <= 0 ? '/' : path.slice(0, slash);
}

function say(text, refused) {
  status.textContent = text;
  status.classList.toggle('refused', Boolean(refused));
}

function row(result) {
  const item = document.createElement('li');
  // A folder cannot be downloaded: its name is not a link.
  const name = document.createElement(result.isDir ? 'span' : 'a');
  name.className = 'name';
  name.textContent = nameOf(result.path);
  if (!result.isDir) name.href = '/file?path=' + encodeURIComponent(result.path);
  const folder = document.createElement('span');
  folder.className = 'folder';
  folder.textContent = folderOf(result.path);
  item.append(name, folder);
  return item;
}

function refusal(answer, body) {
  switch (answer.status) {
    case 400: return 'The search was refused: ' + (body.error || 'no reason given');
    case 429: return 'Too many searches at once: wait a moment, then type again.';
    case 401: return 'This browser is no longer paired: open a new pairing link to pair it again.';
    default: return 'The search failed (' + answer.status + ' ' + answer.statusText + ').';
  }
}

async function search(text, number) {
  let answer;
  let body = {};
  try {
    answer = await fetch('/search', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ query: text, maxResults: kMaxResults }),
    });
    body = await answer.json().catch(() => ({}));
  } catch (error) {
    if (number === newest) say('The search did not reach the computer: ' + error.message, true);
    return;
  }
  if (number !== newest) return;
  if (answer.status !== 200) {
    results.replaceChildren();
    say(refusal(answer, body), true);
    return;
  }
  const found = Array.isArray(body.results) ? body.results : [];
  results.replaceChildren(...found.filter((r) => typeof r.path === 'string').map(row));
  say(typeof body.status === 'string' ? body.status : '', false);
}

query.addEventListener('input', () => {
  const number = ++newest;
  clearTimeout(pause);
  const text = query.value;
  if (text.trim() === '') {
    results.replaceChildren();
    say('', false);
    return;
  }
  pause = setTimeout(() => search(text, number), kTypingPauseMs);
});

forget.addEventListener('click', async () => {
  forget.disabled = true;
  try {
    const answer = await fetch('/pair', { method: 'DELETE' });
    if (!answer.ok && answer.status !== 401) throw new Error(answer.status + ' ' + answer.statusText);
    location.assign('/');
  } catch (error) {
    forget.disabled = false;
    say('This browser could not be forgotten: ' + error.message, true);
  }
});

fetch('/hello').then((answer) => answer.json()).then((hello) => {
  if (typeof hello.name !== 'string') return;
  document.title = 'Vantle on ' + hello.name;
  document.getElementById('title').textContent = 'Search ' + hello.name;
}).catch(() => {});
)js";

// The small pages built by `pageStart` in web_page.cpp link this sheet too, so the `input`,
// `button`, `h1` and `main` rules also shape the pairing form. `.refused`, `.name` and `.folder`
// are classes the script sets, and they have to match its spelling. The 1.4em minimum height of
// #status equals one line at the page's line height of 1.4, so the results do not jump when a
// one-line status appears or goes. `overflow-wrap: anywhere` lets a long path without spaces break
// on a narrow screen. `GrayText` is a system colour, so it follows the light or dark scheme
// allowed at the top.
const std::string_view kPageStyle = R"css(:root {
  color-scheme: light dark;
  font-family: system-ui, sans-serif;
  line-height: 1.4;
}
body {
  margin: 0;
}
main {
  max-width: 48rem;
  margin: 0 auto;
  padding: 1rem;
}
h1 {
  font-size: 1.3rem;
  margin: 0 0 0.8rem;
}
input {
  box-sizing: border-box;
  width: 100%;
  font-size: 1.1rem;
  padding: 0.5rem;
  margin: 0.3rem 0;
}
button {
  font-size: 1rem;
  padding: 0.5rem 1rem;
}
#status {
  color: GrayText;
  min-height: 1.4em;
  margin: 0.3rem 0;
}
#status.refused {
  color: #c00;
}
#results {
  list-style: none;
  padding: 0;
  margin: 0;
}
#results li {
  padding: 0.4rem 0;
  border-bottom: 1px solid #8884;
  overflow-wrap: anywhere;
}
#results .name {
  display: block;
  font-weight: 600;
}
#results .folder {
  display: block;
  font-size: 0.85rem;
  color: GrayText;
}
footer {
  margin-top: 1.5rem;
}
)css";

}  // namespace vantle::app::fileserver
