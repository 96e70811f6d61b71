/*
 * Turns pointer enter and exit events into the current help text. An enter looks up the carrier,
 * stops the pending return and publishes a new id; an exit arms the timer, whose tick publishes
 * the default text.
 */
#include "HelpInfoHandler.h"

#include "HelpInfoText.h"
#include "SettableHelpInfoClient.h"

HelpInfoHandler::HelpInfoHandler()
    : componentUnderPointer ([] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(); })
{
}

HelpInfoHandler::~HelpInfoHandler()
{
    stopTimer();
}

SettableHelpInfoClient* HelpInfoHandler::findHelpCarrier (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if (auto* carrier = dynamic_cast<SettableHelpInfoClient*> (c))
            return carrier;

        if (c->isOnDesktop())
            break;
    }

    return nullptr;
}

void HelpInfoHandler::mouseEnter (const juce::MouseEvent&)
{
    auto* under = componentUnderPointer ? componentUnderPointer() : nullptr;
    if (under == nullptr)
        return;

    auto* carrier = findHelpCarrier (under);
    if (carrier == nullptr)
        return;

    // Stopped even for a carrier without help or with the id already shown, so moving back within
    // the delay keeps the text.
    stopTimer();

    if (carrier->helpId.isEmpty() || carrier->helpId == currentHelpInfo.id)
        return;

    show ({ carrier->title, carrier->description, carrier->helpId });
}

void HelpInfoHandler::mouseExit (const juce::MouseEvent& event)
{
    auto* carrier = findHelpCarrier (event.eventComponent);
    if (carrier == nullptr)
        return;

    if (carrier->helpId == currentHelpInfo.id || carrier->helpId.isEmpty())
    {
        // Remembered so that a tick can tell whether the text left is still the one shown.
        exitedHelpId = carrier->helpId;
        startTimer (returnDelayMs);
    }
}

void HelpInfoHandler::timerCallback()
{
    // The timer keeps running: only entering a carrier stops it.
    if (exitedHelpId != currentHelpInfo.id)
        return;

    show ({ HelpInfoText::HelpPanel::HelpPanelTitle,
            HelpInfoText::HelpPanel::HelpPanelDescription,
            HelpInfoText::HelpPanel::HelpPanelId });
}

void HelpInfoHandler::show (const HelpInfo& info)
{
    // Stored before sending, because listeners run inside the call and need the new text.
    currentHelpInfo = info;
    sendSynchronousChangeMessage();
}
