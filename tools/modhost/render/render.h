// render/render.h - modhost render: a plug-in run over audio and MIDI files, its outputs written.
// What this folder offers the rest of modhost; everything else in it is its own.
#ifndef MODHOST_RENDER_RENDER_H
#define MODHOST_RENDER_RENDER_H

#include "core/core.h"

namespace modhost {

AddCommand AddRenderCommand;

}  // namespace modhost

#endif  // MODHOST_RENDER_RENDER_H
