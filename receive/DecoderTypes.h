// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder's results as Qt meta-types, for signals queued from a worker thread.
#pragma once

#include "cw/StreamDecoder.h"

#include <QMetaType>

Q_DECLARE_METATYPE(orvanedec::cw::DecodedCharacter)
Q_DECLARE_METATYPE(orvanedec::cw::DecodedFrame)
Q_DECLARE_METATYPE(orvanedec::cw::DecoderStatus)

namespace orvanedec::receive {

// Once before the first queued connection that carries them.
void RegisterDecoderTypes();

} // namespace orvanedec::receive
