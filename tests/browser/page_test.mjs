// The page of vorex --serve in a real browser: the system's headless Chromium driven by
// puppeteer-core. Types a sentence and presses the button, then pastes a song and plays it; each
// time the audio element must hold a WAV that the browser decodes to a non-zero duration. A long
// text starts to sound before the rest of it has arrived and its words are highlighted in order as
// they are heard; the SSML box makes the text read as SSML. Also checks that every control has a
// label and that the tabs work from the keyboard. Takes a screenshot.
// Usage: node page_test.mjs VOREX_BIN EXAMPLES_DIR SCREENSHOT.png   (exit 0 pass, 1 fail)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

const [bin, examples, shot] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";

const SONG = "def voz\n293.66hz-200v-voz_ho_la-#\n329.63hz-200v-voz_a_mi_gos-#\nend\ndef ritmo\n60hz-230v-kick\n0hz-150v-hihat\nend\n";

function fail(msg) {
  console.error("FALLO: " + msg);
  process.exitCode = 1;
}

// Starts the server on a free loopback port; resolves with its process and base URL.
function startServer() {
  return new Promise((resolve, reject) => {
    const p = spawn(bin, ["--serve", "127.0.0.1:0", "--voices", examples, "-j", "2"], { stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    const timer = setTimeout(() => reject(new Error("el servidor no arranco: " + log)), 20000);
    p.stderr.on("data", (d) => {
      log += d;
      const m = log.match(/sirviendo en (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ p, url: m[1] });
      }
    });
    p.on("exit", (code) => reject(new Error("el servidor termino con " + code + ": " + log)));
  });
}

// Waits for the status line of a tab to say how the request ended, then decodes what the audio
// element holds.
async function checkAudio(page, which) {
  await page.waitForFunction((w) => {
    const s = document.getElementById("estado-" + w).textContent;
    return s !== "" && s !== "Generando…" && s !== "Hablando…";
  }, { timeout: 60000 }, which);
  return page.evaluate(async (w) => {
    const status = document.getElementById("estado-" + w).textContent;
    const audio = document.getElementById("audio-" + w);
    if (!audio.src.startsWith("blob:")) return { status, error: "sin audio" };
    const buf = await (await fetch(audio.src)).arrayBuffer();
    const head = String.fromCharCode(...new Uint8Array(buf.slice(0, 4)));
    const bytes = buf.byteLength;  // decoding detaches the buffer
    const decoded = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(buf);
    const link = document.getElementById("descargar-" + w);
    return { status, head, bytes, duration: decoded.duration, link: !link.hidden && link.href === audio.src };
  }, which);
}

async function main() {
  const server = await startServer();
  const profile = mkdtempSync(join(tmpdir(), "vorex-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ["--no-sandbox", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--mute-audio"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 1000 });
    page.on("pageerror", (e) => fail("error en la pagina: " + e.message));
    // The page asks for nothing outside the server.
    page.on("request", (r) => {
      if (!r.url().startsWith(server.url) && !r.url().startsWith("blob:") && !r.url().startsWith("data:"))
        fail("recurso de fuera: " + r.url());
    });
    await page.goto(server.url, { waitUntil: "load" });
    await page.waitForFunction(() => document.getElementById("voz").options.length > 1, { timeout: 10000 });

    const unlabelled = await page.evaluate(() =>
      [...document.querySelectorAll("input, select, textarea")].filter((e) => e.labels.length === 0).map((e) => e.id));
    if (unlabelled.length) fail("controles sin etiqueta: " + unlabelled.join(", "));

    // Speech: choose a voice, type, press the button.
    const labels = await page.evaluate(() => [...document.querySelectorAll("#voz option")].map((o) => o.textContent));
    if (!labels.includes("predeterminada (masculina)") || !labels.includes("Niño (femenina)"))
      fail("etiquetas de las voces: " + labels.join(", "));
    await page.select("#voz", "aguda");
    const slider = await page.evaluate(() => document.getElementById("velocidad").value);
    if (slider !== "1.12") fail("la velocidad de la voz aguda en el control: " + slider);
    await page.type("#texto", "Hola, esto es una prueba de la página de vorex.");
    await page.click("#hablar");
    const speech = await checkAudio(page, "voz");
    console.log("voz:", JSON.stringify(speech));
    if (speech.head !== "RIFF" || !(speech.duration > 0) || !speech.link) fail("audio de la voz: " + JSON.stringify(speech));

    // A long text: it starts to sound when a small part of the answer has arrived, and the
    // highlight moves over the words, in order, while they are heard.
    const sentences = [];
    for (let i = 0; i < 40; i++) sentences.push("Esta es la frase número " + (i + 1) + " de un texto largo que se lee en voz alta.");
    await page.select("#voz", "default");
    await page.evaluate((t) => { document.getElementById("texto").value = t; }, sentences.join(" "));
    await page.evaluate(() => {
      window.heard = [];
      window.watch = setInterval(() => {
        const spans = [...document.querySelectorAll("#lectura span")];
        const at = spans.findIndex((s) => s.classList.contains("oida"));
        if (at >= 0 && window.heard[window.heard.length - 1] !== at) window.heard.push(at);
      }, 10);
    });
    await page.click("#hablar");
    const long = await checkAudio(page, "voz");
    await page.waitForFunction(() => window.heard.length >= 4, { timeout: 30000 });
    const reading = await page.evaluate(() => {
      clearInterval(window.watch);
      const box = document.getElementById("lectura");
      return { heard: window.heard, start: Number(box.dataset.inicio), total: Number(box.dataset.recibido),
        words: box.querySelectorAll("span").length, current: box.querySelectorAll("span[aria-current]").length };
    });
    console.log("texto largo:", JSON.stringify({ ...reading, heard: reading.heard.slice(0, 8) }), long.status);
    if (!(reading.start > 0 && reading.start < reading.total / 10))
      fail("no empieza a sonar antes de recibir el resto: " + JSON.stringify(reading));
    if (reading.heard.some((w, i) => i > 0 && w <= reading.heard[i - 1]) || reading.heard[0] > 10)
      fail("el resaltado no avanza por las palabras en orden: " + reading.heard.join(","));
    if (reading.words < 400 || reading.current > 1) fail("palabras de la lectura: " + JSON.stringify(reading));
    if (long.head !== "RIFF" || !(long.duration > 60)) fail("audio del texto largo: " + JSON.stringify(long));
    await page.click("#parar");
    const parado = await page.evaluate(() => ({ status: document.getElementById("estado-voz").textContent,
      lit: document.querySelectorAll("#lectura span.oida").length }));
    if (parado.status !== "Parado." || parado.lit !== 0) fail("parar: " + JSON.stringify(parado));

    // SSML: with the box ticked the tags are not read; without it they are.
    const doc = '<speak>Hola <break time="1s"/> mundo</speak>';
    const words = async (ssml) => {
      await page.evaluate((t, on) => {
        document.getElementById("texto").value = t;
        document.getElementById("ssml").checked = on;
      }, doc, ssml);
      await page.click("#hablar");
      const result = await checkAudio(page, "voz");
      return { result, words: await page.evaluate(() => [...document.querySelectorAll("#lectura span")].map((s) => s.textContent)) };
    };
    const asSsml = await words(true);
    if (asSsml.words.join(" ") !== "Hola mundo" || !(asSsml.result.duration > 1))
      fail("SSML: " + JSON.stringify(asSsml));
    const asText = await words(false);
    if (!asText.words.includes("speak")) fail("sin la casilla de SSML: " + JSON.stringify(asText.words));
    const badDoc = await (async () => {
      await page.evaluate(() => {
        document.getElementById("texto").value = "<speak>Hola";
        document.getElementById("ssml").checked = true;
      });
      await page.click("#hablar");
      return checkAudio(page, "voz");
    })();
    if (!badDoc.status.startsWith("Error 400") || badDoc.error !== "sin audio") fail("SSML mal formado: " + JSON.stringify(badDoc));
    await page.evaluate(() => { document.getElementById("ssml").checked = false; });

    // The song tab from the keyboard: focus the first tab, arrow right, then paste the song.
    await page.focus("#tab-voz");
    await page.keyboard.press("ArrowRight");
    const shown = await page.evaluate(() => !document.getElementById("panel-cancion").hidden &&
      document.activeElement.id === "tab-cancion");
    if (!shown) fail("la flecha no lleva a la pestana de la cancion");
    await page.focus("#cancion");
    await page.evaluate((text) => {
      const area = document.getElementById("cancion");
      const data = new DataTransfer();
      data.setData("text/plain", text);
      area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      if (area.value === "") area.value = text;  // a synthetic paste does not insert by itself
    }, SONG);
    await page.keyboard.press("Tab");  // to the "solo voz" box
    await page.keyboard.press("Tab");  // to the button
    await page.keyboard.press("Enter");
    const song = await checkAudio(page, "cancion");
    console.log("cancion:", JSON.stringify(song));
    if (song.head !== "RIFF" || !(song.duration > 0) || !song.link) fail("audio de la cancion: " + JSON.stringify(song));

    // A song the server refuses leaves no audio of the last one behind.
    await page.evaluate(() => { document.getElementById("cancion").value = "#! muestreo = 1\ndef a\n440hz-200v-square\nend\n"; });
    await page.click("#cantar");
    const refused = await checkAudio(page, "cancion");
    if (!refused.status.startsWith("Error 400") || refused.error !== "sin audio")
      fail("tras un error queda audio: " + JSON.stringify(refused));
    if (await page.evaluate(() => !document.getElementById("descargar-cancion").hidden)) fail("tras un error queda el enlace");
    // The example song fills the box and plays.
    await page.click("#ejemplo");
    await page.click("#cantar");
    const example = await checkAudio(page, "cancion");
    if (example.head !== "RIFF" || !(example.duration > 0)) fail("cancion de ejemplo: " + JSON.stringify(example));
    if (shot) await page.screenshot({ path: shot, fullPage: true });
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
    server.p.removeAllListeners("exit");
    server.p.kill("SIGTERM");
  }
}

main().catch((e) => fail(e.stack || String(e)));
