#!/usr/bin/env python3
"""$text searches by score with a limit, asked through pymongo as the
application asks them: the documents, their scores and their order must be
those of the whole answer (the same search without a sort, every match)
sorted by score, best first, ties in natural order; with a skip, and read
in batches smaller than the limit. Runs against the mongod given as the
first argument, started on a private folder and port, or against the server
at DOCSERVER_TEST_URI."""

import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pymongo


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    uri = os.environ.get("DOCSERVER_TEST_URI")
    folder = None
    server = None
    if not uri:
        folder = tempfile.mkdtemp(prefix="docserver-pymongo-")
        port = free_port()
        server = subprocess.Popen([sys.argv[1], "--dbpath", folder, "--port", str(port), "--bind_ip", "127.0.0.1",
                                   "--logpath", os.path.join(folder, "mongo.log")])
        uri = "mongodb://127.0.0.1:%d" % port
    try:
        client = pymongo.MongoClient(uri, serverSelectionTimeoutMS=20000)
        deadline = time.time() + 30
        while True:
            try:
                client.admin.command("ping")
                break
            except pymongo.errors.PyMongoError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)

        coll = client["pymongo_text_by_score"]["sounds"]
        coll.drop()
        coll.create_index([("searchable", pymongo.TEXT)], name="searchable_text")
        # words drawn unevenly and repeated (runs of tied scores), one in every document
        vocabulary = ["rain", "wind", "door", "metal", "impact", "forest", "birds", "engine", "crowd", "water",
                      "glass", "thunder", "creak", "footsteps", "whoosh"]
        weights = [1.0 / (k + 1) for k in range(len(vocabulary))]
        rng = random.Random(55)
        docs = []
        for i in range(3000):
            words = rng.choices(vocabulary, weights, k=rng.randint(1, 7))
            docs.append({"_id": i, "searchable": "ambience " + " ".join(words)})
        coll.insert_many(docs)
        # rewritten and removed documents, as a catalogue has them
        coll.update_many({"_id": {"$in": [5, 700, 701]}}, {"$set": {"searchable": "rain rain wind door door door"}})
        coll.delete_many({"_id": {"$mod": [9, 4]}})

        score = {"score": {"$meta": "textScore"}}
        searches = ["rain", "whoosh", "ambience", "rain wind", "thunder glass creak", "door -rain", "crowd nothing"]
        slices = [(0, 1), (0, 50), (10, 25), (0, 3000), (2990, 50)]
        failures = 0
        for search in searches:
            whole = list(coll.find({"$text": {"$search": search}}, score))
            whole.sort(key=lambda d: -d["score"])   # stable: ties stay in natural order
            want_all = [(d["_id"], d["score"]) for d in whole]
            for skip, limit in slices:
                for batch in (0, 7):
                    cursor = coll.find({"$text": {"$search": search}}, score).sort([("score", {"$meta": "textScore"})])
                    cursor = cursor.skip(skip).limit(limit)
                    if batch:
                        cursor = cursor.batch_size(batch)
                    got = [(d["_id"], d["score"]) for d in cursor]
                    want = want_all[skip:skip + limit]
                    if got != want:
                        failures += 1
                        print("%r skip %d limit %d batch %d: got %r..., want %r..." % (search, skip, limit, batch, got[:5], want[:5]))
        if failures:
            print("%d answers differ" % failures)
            return 1
        print("%d searches answered as the whole sorted answer" % len(searches))
        return 0
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=30)
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
