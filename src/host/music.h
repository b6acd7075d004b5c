// --music: the music-alone program (shell/music.h) under the hosts. Defined in
// host/demo_program.cpp (needs vd_shell).
#pragma once
#include "host/headless.h"
#include "host/live.h"
#include "shell/music.h"

namespace vd::host {

using MusicChoice = shell::MusicChoice;

HeadlessResult runMusicHeadless(const HeadlessOptions& options, const MusicChoice& choice);
LiveResult runMusicLive(const LiveOptions& options, const MusicChoice& choice);

}  // namespace vd::host
