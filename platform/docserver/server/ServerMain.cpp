#include "ServerMain.h"

#include "DataFolderLock.h"
#include "Listener.h"
#include "Server.h"
#include "ServerContext.h"
#include "../engine/Engine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docserver {
namespace {
const std::chrono::milliseconds indexImageIdle{60000};
const int64_t indexImageMinDocuments = 10000;

bool isDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/** Ends the start with a refusal: the cause in the log and on the error
    output (read by whoever started the server when the log cannot be
    written, as on a full disk), then the status. */
int refuse(ServerLog& log, const char* component, const std::string& message, int status)
{
    log.error(component, message);
    log.error("CONTROL", "exiting with code " + std::to_string(status));
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

/** Blocks the stop signals in every thread; main reads them from a signalfd. */
int blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return ::signalfd(-1, &set, SFD_CLOEXEC);
}
} // namespace

int runServer(int argc, const char* const* argv)
{
    ServerOptions options;
    std::string error;
    if (!ServerOptions::parse(argc, argv, options, error))
    {
        std::fprintf(stderr, "%s\ntry '%s --help' for more information\n", error.c_str(), argc > 0 ? argv[0] : "mongod");
        return exitcode::badOptions;
    }

    ServerLog log;
    if (!log.open(options.logPath, options.verbosity, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitcode::badOptions;
    }
    log.info("CONTROL", "MongoDB starting : pid=" + std::to_string(::getpid()) + " port=" + std::to_string(options.port) + " dbpath=" + options.dbPath + " 64-bit");
    log.info("CONTROL", "db version v4.4.18");

    const int signals = blockStopSignals();

    if (!isDirectory(options.dbPath))
        return refuse(log, "STORAGE", "Data directory " + options.dbPath + " not found. Create the missing directory or specify another path using (1) the --dbpath command line option, or (2) by adding the 'storage.dbPath' option in the configuration file.", exitcode::dataFolder);

    DataFolderLock lock;
    switch (lock.acquire(options.dbPath, error))
    {
        case DataFolderLock::Result::acquired: break;
        case DataFolderLock::Result::heldByOther:
            return refuse(log, "STORAGE", error, exitcode::dataFolder);
        case DataFolderLock::Result::failed:
            // The folder cannot be written (permissions, a full disk): the
            // same folder would fail again on every launch.
            return refuse(log, "STORAGE", error, exitcode::damagedDataFolder);
    }

    Listener listener;
    switch (listener.bind(options.bindIp, options.port, error))
    {
        case Listener::BindResult::ok: break;
        case Listener::BindResult::addressInUse:
        case Listener::BindResult::failed:
            log.error("NETWORK", error);
            log.error("CONTROL", "exiting with code 48");
            return exitcode::networkError;
    }

    Status st;
    std::unique_ptr<Engine> engine = Engine::open(options.dbPath, st);
    if (engine == nullptr)
        return refuse(log, "STORAGE", "Failed to open the data in " + options.dbPath + ": " + st.message, exitcode::damagedDataFolder);

    if (engine->indexesFromImage())
        log.info("STORAGE", "Indexes restored from the index image");
    {
        const auto& times = engine->openTimes();
        const auto ms = [](double v) { return std::to_string(static_cast<long long>(v + 0.5)) + " ms"; };
        log.info("STORAGE", "Data opened in " + ms(times.total) + ": documents " + ms(times.documents) + ", index image " + ms(times.image) + " (beside the documents), image matched " + ms(times.finish) + ", indexes built " + ms(times.rebuild));
    }
    // An image of the indexes, taken once the data has been still for a
    // minute, spares the next start-up rebuilding them (also after the
    // server was killed). Small catalogues rebuild faster than they read one.
    engine->startIndexImageSaver(indexImageIdle, indexImageMinDocuments);

    const int shutdownEvent = ::eventfd(0, EFD_CLOEXEC);
    ServerContext context(*engine, log, options);
    context.requestShutdown = [shutdownEvent] {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(shutdownEvent, &one, sizeof(one));
    };
    // The saver waits for held writes anyway; stopping it keeps it from
    // installing a new image while a backup copies the folder.
    context.writeHold.pauseSaver = [&engine] { engine->stopIndexImageSaver(); };
    context.writeHold.resumeSaver = [&engine] { engine->startIndexImageSaver(indexImageIdle, indexImageMinDocuments); };

    {
        Server server(context, listener);
        server.start();
        log.info("NETWORK", "Listening on " + options.bindIp);
        log.info("NETWORK", "Waiting for connections on port " + std::to_string(options.port));

        pollfd waits[2] = {{signals, POLLIN, 0}, {shutdownEvent, POLLIN, 0}};
        for (;;)
        {
            const int n = ::poll(waits, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (waits[0].revents & POLLIN) != 0)
            {
                log.info("CONTROL", "got signal, will terminate after current cmd ends");
                break;
            }
            if ((waits[1].revents & POLLIN) != 0)
                break;
        }
        log.info("CONTROL", "shutting down: closing listener and connections");
        // Writers waiting for a backup's hold must finish before their
        // connections can close.
        context.writeHold.releaseAll();
        // The accept thread reads the listener's socket until it has ended:
        // the listener closes after it (a client that calls meanwhile waits
        // in the backlog and is refused at the close).
        server.stop();
        listener.close();
    }

    context.cursors.clear();
    engine->stopIndexImageSaver();
    // An image that, with the few changes logged since, still matches the
    // data serves the next start as well as a fresh one: the stop then takes
    // no longer than a flush, and the saver takes a fresh image once the
    // data has been still. Only a missing or ended image is written here.
    if (engine->indexImageUsable())
        log.info("STORAGE", "The index image serves the next start");
    else if (const Status imaged = engine->saveIndexImage(indexImageMinDocuments); !imaged.ok())
        log.error("STORAGE", "Could not save the index image: " + imaged.message);
    const Status flushed = engine->flush();
    if (!flushed.ok())
        log.error("STORAGE", "Flush at shutdown failed: " + flushed.message);
    // The process ends next, and the system takes its memory back at once:
    // freeing a large catalogue's documents and index entries block by block
    // would take seconds, which whoever stops the server waits for.
    engine->closeStorageForExit();
    [[maybe_unused]] Engine* const leftToTheSystem = engine.release();
    lock.release();
    ::close(shutdownEvent);
    if (signals >= 0)
        ::close(signals);
    log.info("CONTROL", "now exiting");
    log.info("CONTROL", "shutting down with code:0");
    return exitcode::clean;
}
} // namespace docserver
