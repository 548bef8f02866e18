// A pretend application for the hidden-application tests: a process of its own that opens
// solid-colour windows and popups on command, each naming this process in _NET_WM_PID and
// carrying the WM_CLASS given on the command line.
//
//   quillot_coloured_app <instance> <class> <#rrggbb>
// Commands on standard input, one per line; each answers with one line on standard output:
//   window <x> <y> <w> <h> [title]   -> "window <id> <top-level id> <x> <y> <w> <h>" (the client
//                                       area as placed; no title: no name property at all)
//   popup <x> <y> <w> <h>            -> "popup <id>" (override-redirect, like a menu)
//   quit

#include "support/TestWindow.h"

#include <QString>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: quillot_coloured_app <instance> <class> <#rrggbb>\n";
        return 2;
    }
    const QString instance = QString::fromLocal8Bit(argv[1]);
    const QString wmClass = QString::fromLocal8Bit(argv[2]);
    const QColor colour(QString::fromLatin1(argv[3]));
    std::vector<std::unique_ptr<TestWindow>> windows;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        int x = 0, y = 0, w = 0, h = 0;
        in >> x >> y >> w >> h;
        std::string title;
        std::getline(in >> std::ws, title);

        TestWindow::Options options;
        options.geometry = QRect(x, y, w, h);
        options.colour = colour;
        options.wmClassInstance = instance;
        options.wmClassName = wmClass;
        options.pid = uint32_t(getpid());
        options.overrideRedirect = command == "popup";
        options.title = QString::fromStdString(title);
        auto window = std::make_unique<TestWindow>(options);
        if (!window->isValid()) {
            std::cout << "error" << std::endl;
            continue;
        }
        if (command == "popup")
            std::cout << "popup " << window->id() << std::endl;
        else
        {
            const QRect placed = window->rootGeometry();
            std::cout << "window " << window->id() << " " << window->topLevel() << " " << placed.x() << " " << placed.y() << " "
                      << placed.width() << " " << placed.height() << std::endl;
        }
        windows.push_back(std::move(window));
    }
    return 0;
}
