/*
 * Converts parsed JSON into value trees and back, and lists of texts into array values and back.
 * Both tree conversions call themselves once per nested node, so the depth of the input sets the
 * depth of the recursion. The functions keep no state between calls; results go into the return
 * value or the tree passed in.
 */
#include "InfoParser.h"

juce::ValueTree InfoParser::jsonToValueTree (const juce::var& json, const juce::String& type, juce::UndoManager* undoManager)
{
    juce::ValueTree tree { juce::Identifier (type) };
    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return tree;

    for (auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const auto& value = property.value;

        // Must be tested before the general array case, which would store the children as a plain
        // property. A value under this key that is not an array is dropped.
        if (name == type)
        {
            if (auto* elements = value.getArray())
                for (auto& element : *elements)
                    tree.appendChild (jsonToValueTree (element, type, nullptr), undoManager);
        }
        else if (value.isArray())
        {
            // Array values are reference-counted, so without the clone a later edit of the JSON's
            // array would also change the tree.
            tree.setProperty (property.name, value.clone(), undoManager);
        }
        else if (value.getDynamicObject() != nullptr && type != "collections")
        {
            tree.appendChild (jsonToValueTree (value, name, nullptr), undoManager);
        }
        else
        {
            tree.setProperty (property.name, value, undoManager);
        }
    }

    return tree;
}

juce::var InfoParser::valueTreeToTreeJson (const juce::ValueTree& tree, const juce::String& childrenKey, juce::UndoManager*)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("id", tree.getProperty ("id").toString());

    if (tree.getNumChildren() > 0)
    {
        juce::Array<juce::var> children;

        // The caller's key applies to the top level only; every deeper level uses "nodes".
        for (const auto& child : tree)
            children.add (valueTreeToTreeJson (child, "nodes", nullptr));

        object->setProperty (juce::Identifier (childrenKey), children);
    }

    return result;
}

juce::StringArray InfoParser::getArrayProperty (const juce::String& key, const juce::ValueTree& tree)
{
    return toStringArray (tree.getProperty (juce::Identifier (key)));
}

juce::StringArray InfoParser::toStringArray (const juce::var& value)
{
    juce::StringArray result;

    if (auto* elements = value.getArray())
        for (auto& element : *elements)
            result.add (element.toString());

    return result;
}

void InfoParser::splitMembers (const juce::var& members, juce::ValueTree& tree, const juce::Identifier& idsKey,
                               const juce::Identifier& namesKey, juce::UndoManager* undoManager)
{
    auto* object = members.getDynamicObject();

    if (object == nullptr)
        return;

    // Filled in step, so equal positions belong together: {"7": "Ana", "9": "Bo"} gives ids [7, 9]
    // and names [Ana, Bo].
    juce::Array<juce::var> ids, names;

    for (auto& property : object->getProperties())
    {
        ids.add (property.name.toString());
        names.add (property.value.toString());
    }

    tree.setProperty (idsKey, ids, undoManager);
    tree.setProperty (namesKey, names, undoManager);
}

juce::var InfoParser::toVarArray (const juce::StringArray& list)
{
    // An empty list still becomes an array value, not a void one.
    juce::Array<juce::var> values;
    for (auto& s : list)
        values.add (s);
    return values;
}
