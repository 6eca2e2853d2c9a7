// The renderer merits walked ahead on a thread of their own: the same answer the graph's own walk gives,
// taken by one graph only; the graphs after it walk themselves.
#include <graph/renderer_merits.h>

#include "graph_fixture.h"

namespace {

TEST_F(GraphTest, RendererMeritsWalkedAheadAreTheWalksOwnAndServeOneGraph) {
  CComPtr<IFilterMapper2> mapper;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                                            reinterpret_cast<void**>(&mapper)));
  const RendererMerits walked = ReadRendererMerits(mapper, kRendererStartMerit);
  // Wine registers a video renderer above the start.
  EXPECT_GT(walked.video, kRendererStartMerit);
  EXPECT_GE(walked.audio, kRendererStartMerit);

  RendererMerits ahead;
  EXPECT_FALSE(TakeRendererMeritsAhead(ahead));  // none begun yet
  StartRendererMeritsAhead(kRendererStartMerit);
  ASSERT_TRUE(TakeRendererMeritsAhead(ahead));
  EXPECT_EQ(ahead.video, walked.video);
  EXPECT_EQ(ahead.audio, walked.audio);
  EXPECT_FALSE(TakeRendererMeritsAhead(ahead));
  // Once per run.
  StartRendererMeritsAhead(kRendererStartMerit);
  EXPECT_FALSE(TakeRendererMeritsAhead(ahead));
  EndRendererMeritsAhead();

  Make();
  EXPECT_EQ(manager->VideoRendererMerit(), walked.video + 0x100);
  EXPECT_EQ(manager->AudioRendererMerit(), walked.audio + 0x100);
}

}  // namespace
