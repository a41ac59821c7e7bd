// SPDX-License-Identifier: GPL-3.0-or-later
// What the program sees of the receive window, which lives in a module of
// its own (Qt Multimedia and the decoder load only when it first opens).
#pragma once

#include "ui/main/AcceptedFrames.h"

#include <functional>

class QString;
class QWidget;

namespace orvanedec {

namespace receive {
struct StationPlan;
}

// Hands frame lines to the main window as a paste.
using SendToDecoder = std::function<void(const QString& text, const PasteOrigin& origin)>;

class ReceiverModule {
public:
    virtual ~ReceiverModule() = default;
    virtual QWidget* widget() = 0;
    virtual void openRecording() = 0; // asks for a file, then decodes it
    virtual void decodeFile(const QString& path) = 0;
    virtual void listen() = 0; // shows the live controls with the default input chosen
    // Receives every coming pass of plan on the chosen input until
    // stopReceivingPasses(); the rig, rotator, pitch and dial are the
    // station's settings and the window's. The station's lines go to report.
    virtual void receivePasses(const receive::StationPlan& plan, std::function<void(const QString&)> report) = 0;
    // Ends a pass under way with its summary.
    virtual void stopReceivingPasses() = 0;
    virtual bool receivingPasses() const = 0;
};

// The module's one entry point, looked up by name.
inline constexpr char CreateReceiverSymbol[] = "orvanedec_create_receiver";
using CreateReceiver = ReceiverModule* (*)(QWidget* parent, SendToDecoder send);

} // namespace orvanedec
