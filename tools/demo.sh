#!/bin/bash
# Main job: build the Windows programs, then let a real browser print a label through them.
# Headless Chromium loads the test extension (tests/browser/extension), which talks protocol 1 over
# native messaging to pelvorn-print-host.exe running under Wine; Wine's spooler prints on a
# cups-pdf queue of a private CUPS server. Prints the conversation, the printed PDF, a PNG of its
# page and the ledger, and leaves them in build/demo.
set -euo pipefail
exec </dev/null  # Wine programs must never wait on an inherited terminal or pipe
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
python3 tools/check-setup.py  # every command the scripts call comes from a package setup.sh installs
# PELVORN_BUILD_DIR, PELVORN_WINE_DIR and PELVORN_DEMO_DIR move the folders (default: in build/).
build=${PELVORN_BUILD_DIR:-$root/build/windows}
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

. tools/wine-env.sh
pelvorn_wine_up
trap pelvorn_wine_down EXIT

demo=${PELVORN_DEMO_DIR:-$root/build/demo}
rm -rf "$demo"
mkdir -p "$demo"
# The label: 812 x 406 pixels, 4 x 2 inches at 203 dpi.
fonts=/usr/share/fonts/truetype/dejavu
convert -size 812x406 xc:white \
  -stroke black -strokewidth 8 -fill none -draw "rectangle 8,8 803,397" -stroke none -fill black \
  -font "$fonts/DejaVuSans-Bold.ttf" -pointsize 56 -annotate +40+110 'Pelvorn Print' \
  -font "$fonts/DejaVuSans.ttf" -pointsize 34 -annotate +40+170 'Demo label, 4 x 2 in at 203 dpi' \
  -draw "rectangle 40,220 772,226" -pointsize 28 \
  -annotate +40+280 'Chromium → native messaging → host' \
  -annotate +40+330 'under Wine → CUPS → cups-pdf' \
  PNG24:"$demo/label.png"

PELVORN_SOURCE_DIR=$root PELVORN_BUILD_DIR=$build PYTHONPATH=$root/tests/harness \
  python3 - "$demo" <<'PYTHON'
import base64, json, os, shutil, subprocess, sys, tempfile

import browser, cups, pelvorn_host

demo = sys.argv[1]
label = open(os.path.join(demo, "label.png"), "rb").read()


def shown(message):
    """Compact JSON with the label's Base64 text shortened."""
    def shorten(v):
        if isinstance(v, dict):
            return {k: (f"{x[:16]}…({len(x)} characters)" if k == "base64" else shorten(x))
                    for k, x in v.items()}
        return [shorten(x) for x in v] if isinstance(v, list) else v
    return json.dumps(shorten(message), separators=(",", ":"), ensure_ascii=False)


def show_answer(answer):
    text = shown(answer["reply"]) if answer["ok"] else f"(no answer: {answer['error']})"
    print("  ← " + text)


def request(request_id, type_, payload=None):
    m = {"protocol": 1, "request_id": request_id, "type": type_}
    if payload is not None:
        m["payload"] = payload
    return m


failed = []


def expect(what, ok):
    if not ok:
        failed.append(what)


with cups.CupsServer() as server, tempfile.TemporaryDirectory(prefix="pelvorn-demo-") as tmp:
    queue = server.add_queue("PelvornDemo")
    server.set_default(queue)
    pelvorn_host.clean_state_dir()
    env = {**pelvorn_host.wine_env(), **server.env()}
    submit = request("demo-3", "submit", {
        "intent_id": "demo-label-1", "printer": queue, "title": "Pelvorn demo label",
        "copies": 1, "dpi": 203,
        "payload": {"format": "png", "base64": base64.b64encode(label).decode(),
                    "width_px": 812, "height_px": 406}})
    conversation = [
        request("demo-1", "hello"),
        request("demo-2", "list_printers"),
        submit,
        dict(submit, request_id="demo-4"),
        request("demo-5", "get_job", {"intent_id": "demo-label-1"}),
        request("demo-6", "submit", dict(submit["payload"], intent_id="demo-label-2", copies=0)),
    ]
    with browser.ChromiumClient(os.path.join(tmp, "chromium"), pelvorn_host.host_exe(),
                                env) as client:
        print(f"\n{client.version}, test extension {client.extension_id}, "
              f"host {pelvorn_host.host_exe()} under Wine, printer queue {queue}")
        print("\nOne connection (chrome.runtime.connectNative), one host process:")
        talk = client.converse(conversation)
        for message, answer in zip(conversation, talk["answers"]):
            print("  → " + shown(message))
            show_answer(answer)
        answers = talk["answers"]
        expect("every message answered", len(answers) == len(conversation)
               and all(a["ok"] for a in answers))
        if len(answers) >= 4 and all(a["ok"] for a in answers[2:4]):
            expect("the label printed", answers[2]["reply"].get("ok"))
            expect("the repeat answered from the ledger",
                   answers[3]["reply"].get("result", {}).get("duplicate") is True)

        print("\nTwo chrome.runtime.sendNativeMessage calls at once, a host process each "
              "(the ledger lock makes the second wait for the first):")
        pair = [request("demo-7", "hello"),
                request("demo-8", "get_job", {"intent_id": "demo-label-1"})]
        before = len(client.host_starts())
        for message, answer in zip(pair, client.send_together(pair)):
            print("  → " + shown(message))
            show_answer(answer)
            expect(f"{message['request_id']} answered", answer["ok"])
        expect("two hosts started", len(client.host_starts()) - before == 2)

    print()
    try:
        pdf = server.wait_for_pdf(queue)
    except cups.CupsError as e:
        print(f"No printed PDF: {e}")
        failed.append("a printed PDF")
    else:
        printed = os.path.join(demo, os.path.basename(pdf))
        shutil.copyfile(pdf, printed)
        pages = [l for l in subprocess.run(["pdfinfo", printed], capture_output=True,
                                           text=True).stdout.splitlines()
                 if l.startswith(("Pages:", "Page size:"))]
        page_png = os.path.join(demo, "printed-page")
        subprocess.run(["pdftoppm", "-png", "-r", "100", "-singlefile", printed, page_png],
                       check=True)
        print(f"Printed PDF: {printed} ({'; '.join(' '.join(l.split()) for l in pages)})")
        print(f"Its page as an image: {page_png}.png")
        print(f"PDFs of the queue: {len(server.pdf_files(queue))} (the repeats printed nothing)")
        expect("exactly one PDF", len(server.pdf_files(queue)) == 1)

ledger = os.path.join(pelvorn_host.state_dir(), "ledger.json")
if os.path.exists(ledger):
    shutil.copyfile(ledger, os.path.join(demo, "ledger.json"))
    print(f"Ledger: {ledger}, copied to {os.path.join(demo, 'ledger.json')}:")
    print(open(ledger, encoding="utf-8").read())
else:
    failed.append("a ledger")
print(f"\nThe label that was sent: {os.path.join(demo, 'label.png')}")
if failed:
    print("Demo incomplete, missing: " + ", ".join(failed))
    sys.exit(1)
PYTHON
