/*
 * Builds synthetic sound records as BSON documents from a seeded random engine, so a given seed
 * and sequence of calls repeat the same catalogue. The constructor fixes a ranked vocabulary and a
 * cumulative table of word frequencies, and word draws search that table. A document is made
 * either in one step by make, or in two: drawNext records the raw engine values one document
 * needs, and makeFrom later replays them without touching the engine. Both ways end in build,
 * whose sequence of draws is mirrored by hand in drawNext, so the two must change together. The
 * engine is shared state, and each draw from it shifts the documents made afterwards.
 */
#include "CatalogueGenerator.h"

#include <algorithm>
#include <cmath>

namespace docserver::bench
{
namespace
{
    // The order matters: a word's position becomes its frequency rank, with the first the most
    // common. Moving, adding or removing an entry changes the words drawn for a given seed. Some
    // words are listed twice; the constructor keeps the first occurrence.
    const char* const baseWords[] = {
        "door",
        "slam",
        "wood",
        "metal",
        "impact",
        "whoosh",
        "swish",
        "hit",
        "crash",
        "glass",
        "break",
        "shatter",
        "footstep",
        "gravel",
        "concrete",
        "grass",
        "snow",
        "mud",
        "water",
        "splash",
        "drip",
        "rain",
        "thunder",
        "storm",
        "wind",
        "howl",
        "gust",
        "ambience",
        "room",
        "tone",
        "city",
        "traffic",
        "car",
        "engine",
        "pass",
        "by",
        "horn",
        "truck",
        "bus",
        "train",
        "station",
        "airport",
        "plane",
        "jet",
        "helicopter",
        "boat",
        "ship",
        "harbor",
        "wave",
        "ocean",
        "beach",
        "seagull",
        "bird",
        "chirp",
        "forest",
        "night",
        "cricket",
        "insect",
        "frog",
        "dog",
        "bark",
        "cat",
        "meow",
        "horse",
        "gallop",
        "cow",
        "crowd",
        "cheer",
        "applause",
        "laugh",
        "scream",
        "voice",
        "walla",
        "murmur",
        "restaurant",
        "kitchen",
        "cutlery",
        "plate",
        "cup",
        "pour",
        "fizz",
        "bubble",
        "fire",
        "crackle",
        "burn",
        "explosion",
        "blast",
        "debris",
        "rumble",
        "low",
        "deep",
        "heavy",
        "light",
        "soft",
        "hard",
        "sharp",
        "distant",
        "close",
        "interior",
        "exterior",
        "large",
        "small",
        "fast",
        "slow",
        "short",
        "long",
        "loop",
        "stereo",
        "mono",
        "surround",
        "gun",
        "shot",
        "rifle",
        "pistol",
        "reload",
        "shell",
        "casing",
        "sword",
        "clang",
        "punch",
        "kick",
        "body",
        "fall",
        "cloth",
        "rustle",
        "paper",
        "tear",
        "crumple",
        "book",
        "page",
        "flip",
        "keyboard",
        "typing",
        "mouse",
        "click",
        "button",
        "switch",
        "beep",
        "alarm",
        "siren",
        "bell",
        "ring",
        "phone",
        "clock",
        "tick",
        "mechanism",
        "gear",
        "servo",
        "motor",
        "hum",
        "buzz",
        "electric",
        "spark",
        "zap",
        "laser",
        "sci",
        "fi",
        "ui",
        "interface",
        "notification",
        "magic",
        "spell",
        "shimmer",
        "sparkle",
        "riser",
        "drone",
        "pad",
        "texture",
        "dark",
        "eerie",
        "horror",
        "creak",
        "hinge",
        "squeak",
        "rattle",
        "chain",
        "rope",
        "creaking",
        "wooden",
        "floor",
        "stairs",
        "elevator",
        "escalator",
        "office",
        "school",
        "church",
        "organ",
        "piano",
        "string",
        "pluck",
        "drum",
        "snare",
        "kick",
        "cymbal",
        "crash",
        "tom",
        "percussion",
        "shaker",
        "rattle",
        "whistle",
        "breath",
        "sigh",
        "cough",
        "sneeze",
        "yawn",
        "heartbeat",
        "pulse",
        "stomach",
        "growl",
        "monster",
        "creature",
        "roar",
        "hiss",
        "snake",
        "lion",
        "tiger",
        "elephant",
        "trumpet",
        "whale",
        "dolphin",
        "underwater",
        "submerge",
        "ice",
        "crack",
        "freeze",
        "steam",
        "vent",
        "pipe",
        "leak",
        "faucet",
        "sink",
        "toilet",
        "flush",
        "shower",
        "bath",
        "towel",
        "zipper",
        "velcro",
        "bag",
        "backpack",
        "coin",
        "money",
        "cash",
        "register",
        "till",
        "shop",
        "market",
        "vendor",
        "children",
        "playground",
        "swing",
        "slide",
        "ball",
        "bounce",
        "tennis",
        "football",
        "stadium",
        "referee",
        "whistle",
        "race",
        "tire",
        "skid",
        "screech",
        "brake",
        "collision",
        "metallic",
        "scrape",
        "drag",
        "slide",
        "roll",
        "rolling",
        "rock",
        "stone",
        "pebble",
        "sand",
        "dust",
        "ash",
        "smoke",
        "café",
        "résumé",
        "naïve",
        "jalapeño",
        "fiancée",
        "piñata",
        "crème",
        "brûlée",
    };
} // namespace

CatalogueGenerator::CatalogueGenerator (uint64_t seed) : engine (seed)
{
    // Skipping repeats gives a base word one rank, that of its first place in the list.
    for (const char* w : baseWords)
        if (std::find (vocabulary.begin(), vocabulary.end(), w) == vocabulary.end())
            vocabulary.emplace_back (w);
    // A long tail of rarer made-up words, like names, places and jargon.
    const char* syllables[] = { "ka", "lo", "mi", "ter", "von", "sha", "ri", "bel", "dor", "an", "ex", "qu", "zi", "pra", "nel" };
    // A separate engine makes the tail words, so building the vocabulary takes nothing from the
    // engine the documents draw from.
    std::mt19937_64 tail (seed + 1);
    // Words are added up to a fixed size, so a longer base list means fewer made-up words. Repeats
    // are not filtered here, and a made-up word can hold more than one rank.
    while (vocabulary.size() < 6000)
    {
        std::string w;
        // Two to four syllables: a draw of 7 gives 2 + 7 % 3 = 3.
        const int n = 2 + static_cast<int> (tail() % 3);
        // The 15 is the number of entries in syllables and has to follow it.
        for (int i = 0; i < n; ++i)
            w += syllables[tail() % 15];
        vocabulary.push_back (w);
    }
    double total = 0;
    for (size_t r = 0; r < vocabulary.size(); ++r)
    {
        // Zipf-like weights: rank 0 weighs 1, rank 1 about 0.54 (2 to the power -0.9), rank 9
        // about 0.13. Running sums are stored, so the table ascends as the binary search in
        // wordDrawnBy requires.
        total += 1.0 / std::pow (static_cast<double> (r + 1), 0.9);
        cumulative.push_back (total);
    }
    // Scales the sums to the range of the uniform draw; the last entry becomes exactly 1, being
    // total divided by itself.
    for (auto& c : cumulative)
        c /= total;
}

namespace
{
    /** Gives back the draws recorded for one document, in order. */
    struct RecordedDraws
    {
        using result_type = std::mt19937_64::result_type;
        // The same range as the real engine is essential: the standard distribution scales by min
        // and max and derives from them how many values it takes, so another range would change
        // both the words and the number of draws.
        static constexpr result_type min() { return std::mt19937_64::min(); }
        static constexpr result_type max() { return std::mt19937_64::max(); }

        result_type operator()()
        {
            // Past the end it hands out zeros rather than reading beyond the buffer, so build can
            // run to its end and makeFrom can report the mismatch afterwards.
            if (next == end)
            {
                overrun = true;
                return 0;
            }
            return *next++;
        }

        // Both pointers refer to the caller's buffer, which has to outlive the replay. They come
        // first because makeFrom fills the struct by position.
        const uint64_t* next;
        const uint64_t* end;
        bool overrun = false;
    };
} // namespace

// Advances the shared engine by a draw, so calling it between documents changes those that follow.
// The reference points into the vocabulary and lives no longer than the generator.
const std::string& CatalogueGenerator::randomWord()
{
    return wordDrawnBy (engine);
}

template <typename Engine>
const std::string& CatalogueGenerator::wordDrawnBy (Engine& random) const
{
    // With a 64-bit engine a double needs one draw, which is why drawNext counts one per word. The
    // distribution is created afresh and carries nothing over between calls.
    const double u = std::uniform_real_distribution<double> (0.0, 1.0) (random);
    const auto it = std::lower_bound (cumulative.begin(), cumulative.end(), u);
    // The clamp keeps the index on the last word should the search return the end.
    return vocabulary[static_cast<size_t> (std::min<long> (it - cumulative.begin(), static_cast<long> (vocabulary.size()) - 1))];
}

// Depends on the index alone and takes no draws. Folders hold 100 files and collections 50
// folders: 12345 gives Collection 2, Folder 23, SND_12345.wav.
std::string CatalogueGenerator::filePath (int64_t i)
{
    return "/Volumes/Library/SFX/Collection " + std::to_string (i / 5000) + "/Folder " + std::to_string ((i / 100) % 50)
           + "/SND_" + std::to_string (i) + ".wav";
}

// Also free of draws. The unsigned product wraps modulo 2^64, which scatters neighbouring indexes
// over the hex prefix; the index after the dash keeps ids distinct. Index 1 gives
// 9e3779b97f4a7c15-1.
std::string CatalogueGenerator::uuid (int64_t i)
{
    // The longest text is 16 hex digits, a dash, 20 characters of number and the terminator, 38
    // bytes in all.
    char text[40];
    std::snprintf (text, sizeof (text), "%016llx-%lld", static_cast<unsigned long long> (i) * 0x9E3779B97F4A7C15ULL, static_cast<long long> (i));
    return text;
}

// Draws straight from the shared engine, so the content depends on how many documents came before
// as well as on i. Fields are appended to doc, which must already be initialised; the searchable
// text is returned.
std::string CatalogueGenerator::make (int64_t i, bson_t* doc)
{
    return build (i, doc, engine);
}

// Advances the engine exactly as make would for one document, but only stores the values. They are
// appended to draws without clearing it, so a caller reusing the vector must empty it or keep
// offsets. A document takes between 81 and 106 values, depending on the drawn counts.
void CatalogueGenerator::drawNext (std::vector<uint64_t>& draws)
{
    // the draws of build, in its order; makeFrom checks that their number
    // is the one build takes
    const auto take = [&] { draws.push_back (engine()); return draws.back(); };
    const auto words = [&] (uint64_t count) { for (uint64_t k = 0; k < count; ++k) take(); };
    // The count is itself a draw and is recorded before the words it governs, as in build.
    words (3 + take() % 3);   // name
    words (12 + take() % 14); // description
    take();                   // category
    take();                   // subCategory
    words (5 + take() % 6);   // keywords
    take();                   // library
    words (2);                // publisher, drawn twice
    words (2);                // designer, drawn twice
    words (2);                // microphone, drawn twice
    words (2 * 2);            // location, drawn twice
    words (2 * 8);            // notes, drawn twice
    words (8);                // duration to rating, one each
    // The second value is taken only when the first is divisible by 4, matching the conditional in
    // build; recording it unconditionally would shift everything after it.
    if (take() % 4 == 0)      // bpm
        take();
    words (2);                // artist, drawn twice
    words (2 * 6);            // comments, drawn twice
    take();                   // hasArtwork
    words (2);                // md5
    words (2 * (take() % 3)); // userLib, each drawn twice
    take();                   // timeReference
    take();                   // loop
}

// Replays one document's recorded draws; being const, it leaves the engine where it is, so
// documents can be built in another order than they were drawn. The result is false if build
// wanted more or fewer values than count. By then doc and searchable have been filled already, so
// the caller must discard them.
bool CatalogueGenerator::makeFrom (int64_t i, const uint64_t* draws, size_t count, bson_t* doc, std::string& searchable) const
{
    RecordedDraws recorded { draws, draws + count };
    searchable = build (i, doc, recorded);
    return ! recorded.overrun && recorded.next == recorded.end;
}

// Writes one document, taking its random values from whichever source is passed in. Adding,
// removing or reordering a draw changes the later values of the document, and drawNext needs the
// same change. Constant fields and those derived from i can be added without that effect.
template <typename Engine>
std::string CatalogueGenerator::build (int64_t i, bson_t* doc, Engine& random) const
{
    auto words = [this, &random] (int count) {
        std::string s;
        for (int k = 0; k < count; ++k)
            s += (k > 0 ? " " : "") + wordDrawnBy (random);
        return s;
    };
    // The catalogue's values of these fields were once drawn twice each: the
    // text appended took its length from a second draw (BSON_APPEND_UTF8
    // reads its value argument twice), so many held cut words or zero bytes
    // read beyond the text. Each is appended with its own length now, and
    // still takes both draws, so that every other value of every document
    // stays what it was.
    auto appendDrawnTwice = [] (bson_t* to, const char* key, auto&& draw) {
        [[maybe_unused]] const std::string lengthOnce = draw();
        const std::string text = draw();
        // The -1 lets libbson measure the key, while the text's length is passed explicitly.
        bson_append_utf8 (to, key, -1, text.data(), static_cast<int> (text.size()));
    };
    // These texts are drawn into locals ahead of the appends because they are used again below, in
    // searchable, catId, trackTitle and album.
    const std::string name = words (3 + static_cast<int> (random() % 3));
    const std::string description = words (12 + static_cast<int> (random() % 14));
    const std::string category = word (random() % 40);
    const std::string subCategory = word (random() % 120);
    const std::string keywords = words (5 + static_cast<int> (random() % 6));
    const std::string library = "Library " + word (300 + random() % 60);
    const std::string searchable = name + " " + description + " " + category + " " + subCategory + " " + keywords + " " + library;
    const std::string path = filePath (i);

    BSON_APPEND_UTF8 (doc, "filePath", path.c_str());
    // The macro evaluates its value twice, which is harmless for text computed from i alone: both
    // evaluations agree.
    BSON_APPEND_UTF8 (doc, "marlUUID", uuid (i).c_str());
    BSON_APPEND_INT64 (doc, "soundID", i);
    BSON_APPEND_UTF8 (doc, "fileName", path.substr (path.rfind ('/') + 1).c_str());
    BSON_APPEND_UTF8 (doc, "name", name.c_str());
    BSON_APPEND_UTF8 (doc, "description", description.c_str());
    BSON_APPEND_UTF8 (doc, "category", category.c_str());
    BSON_APPEND_UTF8 (doc, "subCategory", subCategory.c_str());
    // Up to three bytes from each: "door" and "slam" give "doosla".
    BSON_APPEND_UTF8 (doc, "catId", (category.substr (0, 3) + subCategory.substr (0, 3)).c_str());
    BSON_APPEND_UTF8 (doc, "keywords", keywords.c_str());
    BSON_APPEND_UTF8 (doc, "library", library.c_str());
    appendDrawnTwice (doc, "publisher", [&] { return "Publisher " + std::to_string (random() % 200); });
    appendDrawnTwice (doc, "designer", [&] { return "Designer " + std::to_string (random() % 1000); });
    appendDrawnTwice (doc, "microphone", [&] { return std::string ((random() % 2) != 0 ? "MKH 416" : "Schoeps MK4"); });
    appendDrawnTwice (doc, "location", [&] { return words (2); });
    appendDrawnTwice (doc, "notes", [&] { return words (8); });
    BSON_APPEND_DOUBLE (doc, "duration", static_cast<double> (random() % 600000) / 1000.0);
    BSON_APPEND_INT32 (doc, "sampleRate", (random() % 3) == 0 ? 96000 : 48000);
    BSON_APPEND_INT32 (doc, "bitDepth", (random() % 2) != 0 ? 24 : 16);
    BSON_APPEND_INT32 (doc, "channels", 1 + static_cast<int32_t> (random() % 6));
    BSON_APPEND_INT64 (doc, "fileSize", static_cast<int64_t> (random() % 500000000));
    BSON_APPEND_UTF8 (doc, "format", "WAV");
    BSON_APPEND_DATE_TIME (doc, "dateAdded", 1600000000000LL + static_cast<int64_t> (random() % 100000000000ULL));
    BSON_APPEND_DATE_TIME (doc, "dateModified", 1600000000000LL + static_cast<int64_t> (random() % 100000000000ULL));
    BSON_APPEND_INT32 (doc, "rating", static_cast<int32_t> (random() % 6));
    // One draw decides, and a second follows only for the quarter that get a tempo, from 60 to
    // 179. A first draw of 8 and a second of 130 give 70.
    BSON_APPEND_DOUBLE (doc, "bpm", (random() % 4) == 0 ? static_cast<double> (60 + random() % 120) : 0.0);
    BSON_APPEND_UTF8 (doc, "key", "");
    BSON_APPEND_UTF8 (doc, "trackTitle", name.c_str());
    appendDrawnTwice (doc, "artist", [&] { return "Artist " + std::to_string (random() % 500); });
    BSON_APPEND_UTF8 (doc, "album", library.c_str());
    appendDrawnTwice (doc, "comments", [&] { return words (6); });
    BSON_APPEND_BOOL (doc, "hasArtwork", (random() % 10) == 0);
    BSON_APPEND_INT32 (doc, "dirty", 0);
    BSON_APPEND_INT32 (doc, "version", 14);
    // Room for 32 hex digits and the terminator; the value is two random draws, not a digest of
    // anything.
    char md5[33];
    std::snprintf (md5, sizeof (md5), "%016llx%016llx", static_cast<unsigned long long> (random()), static_cast<unsigned long long> (random()));
    BSON_APPEND_UTF8 (doc, "md5", md5);
    BSON_APPEND_UTF8 (doc, "sourceId", "localDatabaseSource");
    BSON_APPEND_UTF8 (doc, "userId", userId);
    bson_t userLib;
    // Until the array is closed, appends must go to the child and not to doc, as libbson requires.
    BSON_APPEND_ARRAY_BEGIN (doc, "userLib", &userLib);
    const int collections = static_cast<int> (random() % 3);
    for (int k = 0; k < collections; ++k)
    {
        char key[4];
        // BSON arrays are keyed by decimal position. At most two entries occur, so the key is "0"
        // or "1".
        std::snprintf (key, sizeof (key), "%d", k);
        appendDrawnTwice (&userLib, key, [&] { return "coll" + std::to_string (random() % 50); });
    }
    bson_append_array_end (doc, &userLib);
    bson_t markers;
    BSON_APPEND_ARRAY_BEGIN (doc, "markers", &markers);
    bson_append_array_end (doc, &markers);
    bson_t meta;
    BSON_APPEND_DOCUMENT_BEGIN (doc, "bext", &meta);
    BSON_APPEND_UTF8 (&meta, "originator", "Recorder");
    BSON_APPEND_UTF8 (&meta, "originationDate", "2021-05-04");
    BSON_APPEND_INT64 (&meta, "timeReference", static_cast<int64_t> (random() % 100000000));
    bson_append_document_end (doc, &meta);
    BSON_APPEND_INT32 (doc, "loop", (random() % 8) == 0 ? 1 : 0);
    BSON_APPEND_UTF8 (doc, "searchable", searchable.c_str());
    // The same text as the stored field, so callers need not read it back from the document.
    return searchable;
}
} // namespace docserver::bench
