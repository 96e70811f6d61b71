/*
 * Drops indexes given by name, by key document or as an array of names. The index list read at the
 * start serves both to check the names of an array and to report how many indexes there were
 * before the drop.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void dropIndexes(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_iter_t index;
    if (!request.args.find("index", index))
        request.args.missing("index");

    Collection* collection = collectionOf(request, name, false);
    if (collection == nullptr)
        throw CommandError(ErrorCode::NamespaceNotFound, "ns not found");

    std::vector<Document> before;
    collection->listIndexes(before);

    if (BSON_ITER_HOLDS_UTF8(&index))
    {
        throwIfError(collection->dropIndex(bson_iter_utf8(&index, nullptr)));
    }
    else if (BSON_ITER_HOLDS_DOCUMENT(&index))
    {
        // A document such as {a: 1} names the index by its key pattern instead of its name.
        bson_t key;
        viewSubdocument(index, key);
        throwIfError(collection->dropIndexByKey(&key));
    }
    else if (BSON_ITER_HOLDS_ARRAY(&index))
    {
        // All names are checked first so that a missing one drops nothing.
        std::vector<std::string> names;
        bson_iter_t child;
        bson_iter_recurse(&index, &child);
        while (bson_iter_next(&child))
        {
            // Types are checked while the names are gathered, so an element that is no string is
            // found before any drop.
            if (!BSON_ITER_HOLDS_UTF8(&child))
                request.args.wrongType("index", bson_iter_type(&child), "string");
            names.emplace_back(bson_iter_utf8(&child, nullptr));
        }
        for (const auto& n : names)
        {
            // With only a_1 present, ["a_1", "b_1"] passes for the first name and throws for the
            // second while a_1 is still in place.
            bool found = false;
            for (const auto& spec : before)
            {
                bson_iter_t nameIt;
                // A spec without a string name cannot match and is passed over.
                if (bson_iter_init_find(&nameIt, spec.get(), "name") && BSON_ITER_HOLDS_UTF8(&nameIt) && n == bson_iter_utf8(&nameIt, nullptr))
                    found = true;
            }
            if (!found)
                throw CommandError(ErrorCode::IndexNotFound, "index not found with name [" + n + "]");
        }
        // Kept apart from the check above; dropping inside that loop would remove the first
        // indexes before a later name turns out to be missing.
        for (const auto& n : names)
            throwIfError(collection->dropIndex(n));
    }
    else
    {
        // Numbers, booleans and other types end here.
        request.args.wrongType("index", bson_iter_type(&index), "string or object");
    }
    BSON_APPEND_INT32(reply, "nIndexesWas", static_cast<int32_t>(before.size()));
}
} // namespace docserver::commands
