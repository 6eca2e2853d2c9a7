// The merits the player's renderers are ranked above: the best of the registered video renderers and of
// the registered audio renderers and audio devices. Two walks of the registry (some thirty milliseconds
// under Wine) that every player graph makes; the first graph of a start with media can find them walked
// already on a thread of their own while the main window was being built.
#pragma once

#include <dshow_base.h>
#include <graph/filter_merit.h>

struct RendererMerits {
  FilterMerit64 video = 0;
  FilterMerit64 audio = 0;
};

// The best merit of each, at least `start`.
RendererMerits ReadRendererMerits(IFilterMapper2* mapper, FilterMerit64 start);

// Begins the walks for the next graph; once per run, a second call does nothing.
void StartRendererMeritsAhead(FilterMerit64 start);
// The merits walked ahead, waiting for the walk while it runs; FALSE when none was begun or they were taken.
bool TakeRendererMeritsAhead(RendererMerits& merits);
// Waits for a walk nobody took; at the end of the run.
void EndRendererMeritsAhead();
