#!/usr/bin/env python3
"""Makes the real-screen corpus of bench/ocr: screens drawn by real programs, each with the
text it shows, line by line.

    bench/real_screens/make_screens.py OUT_DIR [--display :181] [--dialog PATH] [--only NAME]

Under a private Xvfb (1920x1080) with openbox, whose title bars are part of every screen, it
opens Debian's chromium on the pages in pages/ (light and dark), xterm in two fonts and sizes
showing real command output (ls -l, df -h, du -sh, git log, top), GTK dialogs (zenity) and Qt
dialogs (bench/real_screen_dialog, built with the benches; --dialog names it when not beside
the ocr bench), grabs the whole screen to OUT_DIR/NAME.png and writes OUT_DIR/NAME.txt: one
line per line of text on the screen, "kind<TAB>text", where kind is one of title (a window
title bar), filled (light text on a coloured fill: buttons, badges, avatars, a selected
entry), table (column-aligned rows), tabs (tab rows and segmented controls), code (source
code), figures (running text full of years, times, measures and prices) or text.

Pages take their settings from the query (pages/query.js): dark, font, size, and of their
own columns (article.html) and file (code.html). Beside DejaVu and Liberation they are set in
the URW families (apt-get install fonts-urw-base35): Nimbus Roman, C059 and P052 (serif),
Nimbus Sans, Nimbus Mono PS.

The text of a page is what its layout shows (pages/truth.js, read from headless chromium at the
same size); the text of a terminal is the command's output as it was printed; the dialogs' text
is written below. Only this script needs them, installed by hand:
    apt-get install xvfb openbox chromium xterm zenity xdotool x11-apps x11-xserver-utils
Terminal output and the load shown by top differ from machine to machine and run to run: make
the corpus once and compare builds on the same files.
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, 'pages')
REPO = os.path.dirname(os.path.dirname(HERE))

# Terminal commands: (title, kind of its lines, shell command). Run once; the terminal shows
# what they printed then.
COMMANDS = {
    'df': ('Terminal - df -h', 'table', 'df -h | grep -v sandboxing; echo; df -hT | grep -v sandboxing; echo; df -hi | grep -v sandboxing'),
    'du': ('Terminal - du -sh', 'table', 'du -sh /usr/share/* 2>/dev/null | sort -h | tail -n 24'),
    'ls': ('Terminal - ls -l /etc', 'table', 'ls -l /etc | head -n 30'),
    'git': ('Terminal - git log', 'text',
            "git -C '%s' log -n 30 --date=short --format='%%h %%ad %%an %%s' | cut -c1-80" % REPO),
    'top': ('Terminal - top', 'table', 'COLUMNS=100 top -b -n 1 -w 100 | head -n 26'),
    'ps': ('Terminal - ps', 'table', 'ps -eo pid,user,stat,rss,comm --sort=-rss | head -n 24'),
    # Fixed text: a source file as one commit holds it, and a hex dump of a page's style sheet.
    'source': ('Terminal - ColumnRuns.h', 'code',
               "git -C '%s' show a46f126:src/platform/linux/ColumnRuns.h" % REPO),
    'od': ('Terminal - od', 'table', "od -A x -t x2 -N 400 '%s/common.css'" % PAGES),
}

# Dialogs: (program arguments, window title, lines shown).
ZENITY = {
    'list': (['zenity', '--list', '--title=Disk usage', '--width=560', '--height=420',
              '--text=Largest folders in your home',
              '--column=Folder', '--column=Size', '--column=Last changed',
              'Documents', '4.2 GB', '12 Mar 2024', 'Pictures', '18.7 GB', '09 Mar 2024',
              'Music', '6.1 GB', '28 Feb 2024', 'Videos', '31.0 GB', '14 Jan 2024',
              'Downloads', '2.3 GB', '15 Mar 2024', 'Projects', '9.8 GB', '15 Mar 2024'],
             'Disk usage',
             [('text', 'Largest folders in your home'), ('table', 'Folder Size Last changed'),
              ('table', 'Documents 4.2 GB 12 Mar 2024'), ('table', 'Pictures 18.7 GB 09 Mar 2024'),
              ('table', 'Music 6.1 GB 28 Feb 2024'), ('table', 'Videos 31.0 GB 14 Jan 2024'),
              ('table', 'Downloads 2.3 GB 15 Mar 2024'), ('table', 'Projects 9.8 GB 15 Mar 2024'),
              ('text', 'Cancel OK')]),
    'question': (['zenity', '--question', '--title=Move to Trash', '--width=420',
                  '--text=Move the 3 selected files to the Trash?', '--ok-label=Move to Trash',
                  '--cancel-label=Keep files'],
                 'Move to Trash',
                 [('text', 'Move the 3 selected files to the Trash?'), ('text', 'Keep files Move to Trash')]),
}

# Each screen: its windows, left to right, the last one focused.
SCREENS = [
    ('mail-light', [('page', 'mail.html', '', 0, 0, 1260, 1030), ('xterm', 'df', 'DejaVu Sans Mono', 10, False, 64, 44, 1270, 0)]),
    ('mail-dark', [('page', 'mail.html', 'dark', 0, 0, 1260, 1030), ('xterm', 'du', 'Liberation Mono', 12, True, 60, 38, 1270, 0)]),
    ('settings-light', [('page', 'settings.html', '', 0, 0, 1000, 1030), ('xterm', 'ls', 'Liberation Mono', 12, False, 86, 38, 1010, 0)]),
    ('settings-dark', [('page', 'settings.html', 'dark', 0, 0, 1000, 1030), ('xterm', 'git', 'DejaVu Sans Mono', 10, True, 104, 44, 1010, 0)]),
    ('dashboard-light', [('page', 'dashboard.html', '', 0, 0, 1060, 800), ('xterm', 'top', 'DejaVu Sans Mono', 10, False, 100, 28, 1070, 0)]),
    ('dashboard-dark', [('page', 'dashboard.html', 'dark', 0, 0, 1060, 800), ('zenity', 'list', 1300, 80)]),
    ('terminals', [('xterm', 'ps', 'Liberation Mono', 12, True, 60, 34, 0, 0), ('xterm', 'df', 'DejaVu Sans Mono', 10, False, 80, 30, 700, 0),
                   ('xterm', 'du', 'DejaVu Sans Mono', 10, True, 60, 30, 700, 560)]),
    ('dialogs', [('qt', 'preferences', 40, 40), ('qt', 'message', 700, 60), ('qt', 'table', 700, 420),
                 ('zenity', 'question', 1350, 80)]),
    # The URW families (serif, sans, mono); articles in two and three columns beside a narrow
    # column of headlines; source code; documents full of years, times, measures and prices;
    # grids of codes and amounts.
    ('article-roman', [('page', 'article.html', 'font=Nimbus Roman', 0, 0, 1240, 1030),
                       ('xterm', 'source', 'Nimbus Mono PS', 11, False, 74, 44, 1250, 0)]),
    ('article-c059-dark', [('page', 'article.html', 'dark&font=C059&columns=2', 0, 0, 1920, 1030)]),
    ('article-p052', [('page', 'article.html', 'font=P052&columns=2&size=14', 0, 0, 1480, 1030),
                      ('xterm', 'od', 'Nimbus Mono PS', 10, True, 48, 40, 1490, 0)]),
    ('article-sans-dark', [('page', 'article.html', 'dark&font=Nimbus Sans&columns=2&size=14', 0, 0, 1090, 1030),
                           ('page', 'grid.html', 'dark&font=Nimbus Mono PS&size=13', 1100, 0, 820, 1030)]),
    ('code-python', [('page', 'code.html', '', 0, 0, 1100, 1030),
                     ('page', 'figures.html', 'font=Nimbus Sans', 1110, 0, 810, 1030)]),
    ('code-c-dark', [('page', 'code.html', 'dark&file=c&size=14', 0, 0, 960, 1030),
                     ('page', 'grid.html', 'dark&font=C059', 970, 0, 950, 1030)]),
    ('figures-p052', [('page', 'figures.html', 'font=P052&size=15', 0, 0, 960, 1030),
                      ('page', 'grid.html', 'font=Nimbus Sans', 970, 0, 950, 1030)]),
    ('figures-c059-dark', [('page', 'figures.html', 'dark&font=C059&size=14', 0, 0, 1000, 1030),
                           ('xterm', 'source', 'Nimbus Mono PS', 12, True, 80, 40, 1010, 0)]),
]


def pattern(title):
    """An extended regular expression that matches the title whole."""
    return '^%s$' % re.sub(r'([.^$*+?()\[\]{}|\\])', r'\\\1', title)


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout


def page_truth(page, query, width, height, profile):
    url = 'file://%s/%s%s' % (PAGES, page, '?' + query if query else '')
    dom = run(['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
               '--force-device-scale-factor=1', '--window-size=%d,%d' % (width, height),
               '--user-data-dir=' + profile, '--dump-dom', url], timeout=120).decode()
    found = re.search(r'<pre id="truth"[^>]*>(.*?)</pre>', dom, re.S)
    text = found.group(1).replace('&lt;', '<').replace('&gt;', '>').replace('&quot;', '"').replace('&amp;', '&')
    return [tuple(line) for line in json.loads(text)]


def command_output(key, columns, rows):
    _, _, command = COMMANDS[key]
    out = run(['sh', '-c', command]).decode(errors='replace').expandtabs()
    lines = [line.rstrip()[:columns].rstrip() for line in out.splitlines()]
    return lines[:rows - 1]


def write_png(xwd, path):
    fields = struct.unpack('>25I', xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    # Blue first, in 3 or 4 bytes a pixel.
    step = bits_per_pixel // 8
    if step not in (3, 4) or bytes_per_line < step * width or fields[7] != 0:
        raise SystemExit('xwd: expected 24- or 32-bit LSB-first pixels, not %r' % (fields,))
    pixels = xwd[header_size + 12 * ncolors:]
    raw = bytearray()
    for y in range(height):
        row = pixels[y * bytes_per_line: y * bytes_per_line + step * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::step], row[1::step], row[0::step]
        raw += b'\0' + rgb
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(bytes(raw), 6)) + chunk(b'IEND', b''))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out = os.path.abspath(args[0])
    display = args[args.index('--display') + 1] if '--display' in args else ':181'
    dialog = args[args.index('--dialog') + 1] if '--dialog' in args else None
    if not dialog:
        for candidate in [os.path.join(REPO, 'build', 'bench', 'real_screen_dialog')]:
            if os.path.exists(candidate):
                dialog = candidate
    only = args[args.index('--only') + 1] if '--only' in args else None
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='quillot-real-screens-')
    env = dict(os.environ, DISPLAY=display)
    env.pop('WAYLAND_DISPLAY', None)
    env['QT_QPA_PLATFORM'] = 'xcb'
    started = []

    def start(argv):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        started.append(p)
        return p

    def stop(processes):
        for p in processes:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def wait_for_window(title):
        # Until a window has the title (a page's once it has loaded), then a little for drawing:
        # the machine may be busy.
        # Polled: a search fails outright when a window it looks at goes away meanwhile.
        deadline = time.time() + 120
        while subprocess.run(['xdotool', 'search', '--name', pattern(title)], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.time() > deadline:
                sys.exit('no window "%s" appeared' % title)
            time.sleep(0.5)
        time.sleep(2)

    server = start(['Xvfb', display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'])
    try:
        time.sleep(1.5)
        wm = start(['openbox'])
        time.sleep(1.0)
        run(['xsetroot', '-solid', '#3a5377'], env=env) if shutil.which('xsetroot') else None
        truths = {}
        for name, windows in SCREENS:
            if only and name != only:
                continue
            lines = []
            shown = []
            for index, w in enumerate(windows):
                if w[0] == 'page':
                    _, page, query, x, y, width, height = w
                    key = (page, query, width, height)
                    if key not in truths:
                        truths[key] = page_truth(page, query, width, height, os.path.join(work, 'headless'))
                    lines += truths[key]
                    url = 'file://%s/%s%s' % (PAGES, page, '?' + query if query else '')
                    # A profile for each window: a second chromium on the same profile hands
                    # its page to the first, which shows it in its own window.
                    shown.append(start(['chromium', '--no-sandbox', '--test-type', '--disable-gpu', '--no-first-run',
                                        '--no-default-browser-check', '--hide-scrollbars', '--force-device-scale-factor=1',
                                        '--user-data-dir=' + os.path.join(work, 'profile-%s-%d' % (name, index)),
                                        '--window-position=%d,%d' % (x, y), '--window-size=%d,%d' % (width, height),
                                        '--app=' + url]))
                    wait_for_window(truths[key][0][1])
                elif w[0] == 'xterm':
                    _, key, font, size, dark, columns, rows, x, y = w
                    title, kind, _ = COMMANDS[key]
                    output = command_output(key, columns, rows)
                    path = os.path.join(work, '%s-%s.txt' % (name, key))
                    with open(path, 'w') as f:
                        f.write('\n'.join(output) + '\n')
                    lines.append(('title', title))
                    lines += [(kind, line) for line in output if line.strip()]
                    colours = ['-bg', '#1d1f21', '-fg', '#c5c8c6'] if dark else ['-bg', 'white', '-fg', 'black']
                    shown.append(start(['xterm', '-T', title, '-fa', font, '-fs', str(size), '-geometry',
                                        '%dx%d+%d+%d' % (columns, rows, x, y), '+sb'] + colours
                                       + ['-e', 'sh', '-c', "printf '\\033[?25l'; cat '%s'; exec sleep 100000" % path]))
                    wait_for_window(title)
                elif w[0] == 'zenity':
                    _, key, x, y = w
                    argv, title, shown_lines = ZENITY[key]
                    lines.append(('title', title))
                    lines += shown_lines
                    shown.append(start(argv))
                    wait_for_window(title)
                    run(['xdotool', 'search', '--name', pattern(title), 'windowmove', str(x), str(y)], env=env)
                elif w[0] == 'qt':
                    _, key, x, y = w
                    if not dialog:
                        sys.exit('real_screen_dialog not found: build the benches or pass --dialog')
                    shown_lines = json.loads(run([dialog, '--truth', key]).decode())
                    lines += [tuple(line) for line in shown_lines]
                    shown.append(start([dialog, key, str(x), str(y)]))
                    wait_for_window(shown_lines[0][1])
            time.sleep(3)
            write_png(run(['xwd', '-root', '-silent', '-display', display]), os.path.join(out, name + '.png'))
            with open(os.path.join(out, name + '.txt'), 'w') as f:
                for kind, text in lines:
                    f.write('%s\t%s\n' % (kind, ' '.join(text.split())))
            stop(shown)
            started[:] = [p for p in started if p not in shown]
            print(name, len(lines), 'lines', flush=True)
    finally:
        stop(list(reversed(started)))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
