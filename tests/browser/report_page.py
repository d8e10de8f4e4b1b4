#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Opens a report page in Debian's headless Chromium and does with it what a
person would, through the DevTools protocol: loads it from file://, counts the
table's rows, clicks a column's header (twice), types into the name filter and
takes a screenshot. Prints what it saw as one JSON object:

  {"errors": [...], "rows": N, "images": [loaded, all in view], "column": [...],
   "ascending": [...], "descending": [...], "filtered": [...], "shown": TEXT}

usage: report_page.py PAGE COLUMN FILTER SCREENSHOT
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket


class DevTools:
    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=60)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for event in self.events:
                if event.get("method") == method:
                    self.events.remove(event)
                    return event
            self.events.append(json.loads(self.socket.recv()))
        raise RuntimeError("no %s" % method)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, selector):
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def errors(self):
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("text", "exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
                found.append(" ".join(str(a.get("value", a.get("description"))) for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") in ("error", "warning"):
                found.append("%s %s" % (params["entry"].get("text"), params["entry"].get("url", "")))
        return found


def column_texts(tools, column):
    return tools.evaluate(
        "Array.from(document.querySelectorAll('#pictures tbody tr')).filter(r => !r.hidden)"
        ".map(r => r.cells[%d].textContent.trim())" % column)


def session_ended(browser, seconds):
    """Whether the browser and every process of its session are gone within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if browser.poll() is not None:
            try:
                os.killpg(browser.pid, 0)
            except ProcessLookupError:
                return True
        time.sleep(0.05)
    return False


def stop(browser, profile):
    """Ends the browser and every process it started, then removes its profile.

    The browser's helpers (a renderer, the crash handler) may outlive it by a
    moment and still write into the profile: removed while they do, the profile
    would fail its removal, and the run with it, after all was seen."""
    for ending in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(browser.pid, ending)
        except ProcessLookupError:
            pass
        if session_ended(browser, 20):
            break
    for _ in range(100):
        shutil.rmtree(profile, ignore_errors=True)
        if not os.path.exists(profile):
            return
        time.sleep(0.05)
    shutil.rmtree(profile)  # says why it cannot


def main():
    page, column_name, wanted, screenshot = sys.argv[1:5]
    # Chromium refuses to start as root with its sandbox; nobody else needs it off.
    sandbox = ["--no-sandbox"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []
    profile = tempfile.mkdtemp(prefix="report-page-")
    try:
        browser = subprocess.Popen(
            ["chromium", "--headless", *sandbox, "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--remote-debugging-port=0", "--window-size=1400,1000", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    try:
        active = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(active) and open(active).read().count("\n") >= 1):
            if time.monotonic() > deadline or browser.poll() is not None:
                raise RuntimeError("chromium did not start its DevTools server")
            time.sleep(0.1)
        port = open(active).read().split("\n")[0]
        with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=30) as answer:
            targets = json.load(answer)
        tools = DevTools(next(t for t in targets if t["type"] == "page")["webSocketDebuggerUrl"])
        for domain in ("Page", "Runtime", "Log"):
            tools.call(domain + ".enable")
        tools.call("Emulation.setDeviceMetricsOverride", width=1400, height=1000, deviceScaleFactor=1,
                   mobile=False)
        tools.call("Page.navigate", url="file://" + os.path.abspath(page))
        tools.wait_for("Page.loadEventFired")
        seen = {"rows": tools.evaluate("document.querySelectorAll('#pictures tbody tr').length")}
        # The images in view, once each has loaded or failed to.
        seen["images"] = tools.evaluate(
            "(async () => { const inView = Array.from(document.images).filter(i => {"
            " const r = i.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; });"
            " await Promise.all(inView.map(i => i.decode().catch(() => null)));"
            " return [inView.filter(i => i.complete && i.naturalWidth > 0).length, inView.length]; })()")
        headers = tools.evaluate("Array.from(document.querySelectorAll('#pictures thead th'))"
                                 ".map(h => h.textContent)")
        column = headers.index(column_name)
        seen["column"] = column_texts(tools, column)
        selector = "#pictures thead th:nth-child(%d)" % (column + 1)
        tools.click(selector)
        seen["ascending"] = column_texts(tools, column)
        tools.click(selector)
        seen["descending"] = column_texts(tools, column)
        tools.click("#filter")
        tools.call("Input.insertText", text=wanted)
        seen["filtered"] = column_texts(tools, 1)
        seen["shown"] = tools.evaluate("document.getElementById('shown').textContent")
        tools.call("Input.dispatchKeyEvent", type="keyDown", key="Escape")
        tools.evaluate("(() => { const f = document.getElementById('filter'); f.value = '';"
                       " f.dispatchEvent(new Event('input')); f.blur(); window.scrollTo(0, 0); })()")
        shot = tools.call("Page.captureScreenshot", format="png")
        with open(screenshot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        seen["errors"] = tools.errors()
        print(json.dumps(seen))
    finally:
        stop(browser, profile)


if __name__ == "__main__":
    main()
