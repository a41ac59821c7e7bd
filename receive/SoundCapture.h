// SPDX-License-Identifier: GPL-3.0-or-later
// A sound input as the command line sees it, through a module of its own so
// that Qt Multimedia loads only when an input is asked for. A plain
// interface: nothing of Qt's meta-objects crosses into the module.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

namespace orvanedec::receive {

class SoundCapture {
public:
    // Mono samples in -1 .. 1, as they are captured.
    using Take = std::function<void(const float* samples, std::size_t count)>;

    virtual ~SoundCapture() = default;
    // The inputs' names, as the Receive window lists them; the default first.
    virtual QStringList inputs() = 0;
    // The input named ("default": the system's), its samples handed to take
    // from the calling thread's event loop; false with the reason in error.
    virtual bool open(const QString& name, Take take, QString* error) = 0;
    virtual double sampleRate() const = 0;
    // False once the input has stopped or left the system's list (unplugged,
    // its sound server stopped).
    virtual bool running() = 0;
    virtual void close() = 0;
};

// The module's one entry point, looked up by name.
inline constexpr char CreateSoundCaptureSymbol[] = "orvanedec_create_sound_capture";
using CreateSoundCapture = SoundCapture* (*)();
// The module's base name, beside the command line or in the modules' directory.
inline constexpr char SoundCaptureModule[] = "orvanedec_soundinput";

} // namespace orvanedec::receive
