// Start-up of the document server's engine on an existing data folder: the
// time Engine::open takes to bring a generated catalogue back, and the
// resident memory it then holds, against the raw BSON size.
//
//   docserver_startup_bench [documents] [folder] [again | cold | resave | changed]
//
// The folder is filled once (through the engine, with the indexes the
// application creates on "sounds") and kept, so repeated runs measure only
// the start-up; without a folder argument a temporary one is used and
// removed at the end.

#include "CatalogueGenerator.h"

#include "Engine.h"
#include "HugePageHeap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

long statusKiB (const char* field)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    const size_t n = std::strlen (field);
    while (std::getline (in, line))
        if (line.compare (0, n, field) == 0)
            return std::atol (line.c_str() + n);
    return -1;
}

long residentKiB() { return statusKiB ("VmRSS:"); }

double cpuSeconds (const timeval& t) { return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_usec) / 1e6; }

/** The folder's regular files, by path. */
std::vector<std::string> folderFiles (const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        while (const dirent* entry = ::readdir (dir))
        {
            const std::string path = folder + "/" + entry->d_name;
            struct stat sb;
            if (::stat (path.c_str(), &sb) == 0 && S_ISREG (sb.st_mode))
                files.push_back (path);
        }
        ::closedir (dir);
    }
    return files;
}

/** Bytes of the file in the system's cache, and its size. */
std::pair<int64_t, int64_t> cachedBytes (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return { 0, 0 };
    struct stat sb;
    int64_t cached = 0, size = 0;
    if (::fstat (fd, &sb) == 0 && sb.st_size > 0)
    {
        size = sb.st_size;
        void* map = ::mmap (nullptr, static_cast<size_t> (size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED)
        {
            const int64_t page = ::sysconf (_SC_PAGESIZE);
            std::vector<unsigned char> pages (static_cast<size_t> ((size + page - 1) / page));
            if (::mincore (map, static_cast<size_t> (size), pages.data()) == 0)
                for (unsigned char p : pages)
                    cached += (p & 1) != 0 ? page : 0;
            ::munmap (map, static_cast<size_t> (size));
        }
    }
    ::close (fd);
    return { std::min (cached, size), size };
}

/** Prints how much of the folder's files the system's cache holds: a
    start-up that reads them from the disk takes longer. */
void printCached (const std::string& folder)
{
    int64_t cached = 0, size = 0;
    for (const auto& file : folderFiles (folder))
    {
        const auto [c, s] = cachedBytes (file);
        cached += c;
        size += s;
    }
    std::printf ("folder's files in the system's cache: %.0f of %.0f MB\n", static_cast<double> (cached) / 1e6,
                 static_cast<double> (size) / 1e6);
}

/** Drops the folder's own files (no others) from the system's cache. */
void dropFromCache (const std::string& folder)
{
    for (const auto& file : folderFiles (folder))
    {
        const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync (fd); // written pages stay in the cache until they are on the disk
        ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close (fd);
    }
}

bool fail (const char* what, const docserver::Status& st)
{
    std::fprintf (stderr, "%s: %s\n", what, st.message.c_str());
    return false;
}

/** The largest collection: "sounds" of the generated catalogue, or of the
    application's own database in a folder it filled. */
docserver::Collection* largestCollection (docserver::Engine& engine)
{
    docserver::Status st;
    docserver::Collection* largest = nullptr;
    for (const auto& name : engine.listDatabases())
        for (const auto& collection : engine.getDatabase (name, false)->listCollections())
        {
            auto* c = engine.getDatabase (name, false)->getCollection (collection, false, st);
            if (c != nullptr && (largest == nullptr || c->documentCount() > largest->documentCount()))
                largest = c;
        }
    return largest;
}

/** Opens the engine in a child process and prints the start-up time and
    the resident memory; saveImage: then takes an index image (timed). */
bool measureStartUp (const std::string& folder, const char* how, bool saveImage)
{
    printCached (folder);
    std::fflush (stdout);
    const pid_t child = ::fork();
    if (child == 0)
    {
        // the peak counts from here: memory touched during the start-up and
        // given back before it ended shows in it, not in the resident set after
        {
            std::ofstream ("/proc/self/clear_refs") << "5";
        }
        const long before = residentKiB();
        rusage usageBefore {};
        ::getrusage (RUSAGE_SELF, &usageBefore);
        const auto start = Clock::now();
        docserver::Status st;
        auto engine = docserver::Engine::open (folder, st);
        const double openSeconds = secondsSince (start);
        if (! engine)
            _exit (fail ("open", st) ? 0 : 1);
        const long after = residentKiB(), peak = statusKiB ("VmHWM:");
        rusage usageAfter {};
        ::getrusage (RUSAGE_SELF, &usageAfter);
        auto* sounds = largestCollection (*engine);
        if (sounds == nullptr)
            _exit (fail ("no collection", st) ? 0 : 1);
        const double raw = static_cast<double> (sounds->dataSize());
        std::printf ("engine start-up %s, %lld documents (raw BSON %.1f MB): %.2f s; resident memory %.1f MB (%.2fx raw BSON)\n",
                     how, static_cast<long long> (sounds->documentCount()), raw / 1e6, openSeconds,
                     static_cast<double> (after - before) / 1024.0, static_cast<double> (after - before) * 1024.0 / raw);
        const auto& times = engine->openTimes();
        std::printf ("  documents read in %.0f ms, indexes from the image in %.0f ms (side by side), matched and updated in %.0f ms, built in %.0f ms\n",
                     times.documents, times.image, times.finish, times.rebuild);
        std::printf ("  peak resident during the start-up %.1f MB; cpu %.2f s user, %.2f s system; %ld minor faults\n",
                     static_cast<double> (peak - before) / 1024.0,
                     cpuSeconds (usageAfter.ru_utime) - cpuSeconds (usageBefore.ru_utime),
                     cpuSeconds (usageAfter.ru_stime) - cpuSeconds (usageBefore.ru_stime),
                     usageAfter.ru_minflt - usageBefore.ru_minflt);
        // where the memory goes: the engine's own account
        for (const auto& part : engine->memoryBreakdown())
            std::printf ("  %-56s %9.1f MB  %5.3fx raw BSON\n", part.name.c_str(), static_cast<double> (part.bytes) / 1e6,
                         static_cast<double> (part.bytes) / raw);
        if (saveImage)
        {
            const auto saveStart = Clock::now();
            st = engine->saveIndexImage();
            if (! st.ok())
                _exit (fail ("saveIndexImage", st) ? 0 : 1);
            std::printf ("index image saved in %.2f s\n", secondsSince (saveStart));
        }
        std::fflush (stdout);
        engine.reset();
        _exit (0);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** Changes the text and an indexed field of `count` documents spread over
    the catalogue, in a child process that ends without a new image. */
bool changeDocuments (const std::string& folder, int count)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        docserver::Status st;
        auto engine = docserver::Engine::open (folder, st);
        if (! engine)
            _exit (1);
        auto* sounds = largestCollection (*engine);
        if (sounds == nullptr)
            _exit (1);
        // a value of its own each time: a run after an earlier one changes the documents again
        const std::string category = "changed " + std::to_string (std::chrono::system_clock::now().time_since_epoch().count());
        auto batch = sounds->beginBatch();
        for (int i = 0; i < count; ++i)
        {
            bson_t* q = BCON_NEW ("soundID", BCON_INT64 (static_cast<int64_t> (i) * 97));
            bson_t* u = BCON_NEW ("$set", "{", "searchable", BCON_UTF8 ("changed thunder rolling"), "category", BCON_UTF8 (category.c_str()), "}");
            docserver::UpdateSpec spec;
            spec.q = q;
            spec.u = u;
            docserver::UpdateResult r;
            st = sounds->update (spec, r);
            bson_destroy (q);
            bson_destroy (u);
            if (! st.ok())
                _exit (fail ("update", st) ? 0 : 1);
        }
        st = batch->commit();
        _exit (st.ok() ? 0 : 1); // no image: as if the server were killed
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool fill (const std::string& folder, int64_t n)
{
    docserver::Status st;
    auto engine = docserver::Engine::open (folder, st);
    if (! engine)
        return fail ("open", st);
    auto* sounds = engine->getDatabase ("harkwell", true)->getCollection ("sounds", true, st);
    if (sounds == nullptr)
        return fail ("collection", st);
    for (const char* spec : docserver::bench::soundIndexSpecs)
    {
        bson_error_t error;
        bson_t* b = bson_new_from_json (reinterpret_cast<const uint8_t*> (spec), -1, &error);
        bool created = false;
        st = sounds->createIndex (b, created);
        bson_destroy (b);
        if (! st.ok())
            return fail ("createIndex", st);
    }
    docserver::bench::CatalogueGenerator generator;
    for (int64_t base = 0; base < n; base += 1000)
    {
        auto batch = sounds->beginBatch();
        for (int64_t i = base; i < std::min (n, base + 1000); ++i)
        {
            bson_t doc;
            bson_init (&doc);
            generator.make (i, &doc);
            st = sounds->insert (&doc, nullptr);
            bson_destroy (&doc);
            if (! st.ok())
                return fail ("insert", st);
        }
        st = batch->commit();
        if (! st.ok())
            return fail ("commit", st);
        if ((base / 1000) % 100 == 99)
            std::fprintf (stderr, "  %lld documents\n", static_cast<long long> (base + 1000));
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // the heap the server runs with
    docserver::reexecWithHugePageHeap (argv);
    const int64_t n = argc > 1 ? std::atoll (argv[1]) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "";
    const bool temporary = folder.empty();
    if (temporary)
    {
        char pattern[] = "/tmp/docserver-startup-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            return 1;
        folder = pattern;
    }
    struct stat sb;
    if (::stat ((folder + "/docserver.sqlite").c_str(), &sb) != 0)
    {
        ::mkdir (folder.c_str(), 0755);
        std::fprintf (stderr, "filling %s with %lld documents\n", folder.c_str(), static_cast<long long> (n));
        const auto start = Clock::now();
        if (! fill (folder, n))
            return 1;
        std::fprintf (stderr, "filled in %.1f s\n", secondsSince (start));
    }

    // Each start-up runs in a child process of its own, so that its resident
    // memory is its own: first without an index image (every index built
    // from the documents), then from the image saved after it.
    // "again" as third argument: only the start-up from the image of an
    // earlier run, three times
    const std::string image = folder + "/index-image.sqlite";
    const bool again = argc > 3 && std::string (argv[3]) == "again" && ::stat (image.c_str(), &sb) == 0;
    // "cold": three start-ups from the image as with "again", each after the
    // folder's files were dropped from the system's cache (as after other
    // work took it): the storage file and the image then come from the disk
    if (argc > 3 && std::string (argv[3]) == "cold" && ::stat (image.c_str(), &sb) == 0)
    {
        for (int run = 0; run < 3; ++run)
        {
            dropFromCache (folder);
            if (! measureStartUp (folder, "from the index image, the folder out of the system's cache", false))
                return 1;
        }
        return 0;
    }
    // "resave": one start-up from the image, then a fresh image in this
    // build's layout (no rebuild of every index)
    if (argc > 3 && std::string (argv[3]) == "resave" && ::stat (image.c_str(), &sb) == 0)
        return measureStartUp (folder, "from the index image", true) ? 0 : 1;
    // "changed": 10,000 documents changed after the image, then the start-up
    // that applies them
    if (argc > 3 && std::string (argv[3]) == "changed" && ::stat (image.c_str(), &sb) == 0)
        return changeDocuments (folder, 10000) && measureStartUp (folder, "from the image and 10,000 logged changes", false) ? 0 : 1;
    if (! again)
    {
        ::unlink (image.c_str());
        if (! measureStartUp (folder, "rebuilding the indexes", true))
            return 1;
    }
    for (int run = 0; run < (again ? 3 : 1); ++run)
        if (! measureStartUp (folder, "from the index image", false))
            return 1;
    // then 10,000 documents changed after the image, and the server killed
    // before it took another: the start-up applies the logged changes
    if (! again)
    {
        if (! changeDocuments (folder, 10000))
            return 1;
        if (! measureStartUp (folder, "from the image and 10,000 logged changes", false))
            return 1;
    }
    if (temporary)
    {
        const std::string cleanup = "rm -rf '" + folder + "'";
        [[maybe_unused]] const int r = std::system (cleanup.c_str());
    }
    return 0;
}
