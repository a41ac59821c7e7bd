// SPDX-License-Identifier: GPL-3.0-or-later
// A bare Qt window with one text box that says when it is shown. Built twice,
// once also linked with Qt Multimedia, to show what linking it costs at start-up.
#include "SayShown.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QWindow>

#include <cstdio>
#include <cstring>

#ifdef ORVANEDEC_PROBE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#endif

int main(int argc, char* argv[])
{
#ifdef ORVANEDEC_PROBE_MULTIMEDIA
    // Never true: a use of the library, so the linker keeps it.
    if (argc > 5 && std::strcmp(argv[5], "--devices") == 0)
        return QMediaDevices::audioInputs().size();
#endif
    QApplication app(argc, argv);
    QPlainTextEdit box;
    box.resize(924, 436);
    orvanedec::bench::ShowAndSayShown(box);
    return 0;
}
