#include "ExternalFileDrag.h"

#include "QueuedXEventDispatcher.h"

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
        std::unique_ptr<juce::SharedResourcePointer<QueuedXEventDispatcher>> queuedXEvents;
        std::function<void()> onEnd;
        bool ended = false;

        void end()
        {
            if (std::exchange (ended, true))
                return;
            queuedXEvents.reset();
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
    drag->queuedXEvents = std::make_unique<juce::SharedResourcePointer<QueuedXEventDispatcher>>();

    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, source, [drag] { drag->end(); });
    if (! started)
    {
        drag->ended = true;
        drag->queuedXEvents.reset();
        drag->onEnd = nullptr;
    }
    return started;
}
} // namespace filedrag
