#include "ExternalFileDrag.h"

#include "XEventQueueWaker.h"

#include <memory>
#include <utility>

namespace filedrag
{
namespace
{
/** One drag: JUCE keeps its end callback (and so this) until the next drag
    of the same window, and may call it again when a stray XdndFinished or
    selection loss arrives later; only the first end counts. */
struct DragInFlight
{
    std::unique_ptr<XEventQueueWaker> waker;
    std::function<void()> onEnd;
    bool ended = false;

    void end()
    {
        if (std::exchange (ended, true))
            return;
        waker.reset();
        if (auto callback = std::exchange (onEnd, nullptr))
            callback();
    }
};
} // namespace

bool startExternalFileDrag (const juce::StringArray& files, bool canMoveFiles, juce::Component* source, std::function<void()> onEnd)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto drag = std::make_shared<DragInFlight>();
    drag->onEnd = std::move (onEnd);
    // Running before the drag starts: the drag's first exchange with the
    // window under the pointer already goes through the X queue.
    drag->waker = std::make_unique<XEventQueueWaker>();

    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, source, [drag] { drag->end(); });
    if (! started)
    {
        drag->ended = true;
        drag->waker.reset();
        drag->onEnd = nullptr;
    }
    return started;
}
} // namespace filedrag
