#!/usr/bin/env python3
"""The distinct words of an array field that begin with a prefix, asked
through pymongo as the application asks them through libmongoc:

    [{$match: {t: /^P/}}, {$unwind: "$t"}, {$match: {t: /^P/}},
     {$group: {_id: "$t"}}, {$sort: {_id: 1}}]

The answer must be what MongoDB's rules give, worked out here from the
documents themselves, with an index on the field (which our server answers
from the index keys) and without one. Runs against the mongod given as the
first argument, started on a private folder and port, or against the server
at DOCSERVER_TEST_URI (for instance a real mongod)."""

import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import bson
import pymongo

SPECIALS = set("\\*+?|{}[]()^$.#")


def escaped(text):
    return "".join("\\" + c if c in SPECIALS else c for c in text)


def words_pipeline(prefix):
    match = {"$match": {"t": bson.regex.Regex("^" + escaped(prefix), "")}}
    return [match, {"$unwind": "$t"}, match, {"$group": {"_id": "$t"}}, {"$sort": {"_id": 1}}]


def expected_words(docs, prefix):
    """MongoDB's answer worked out from the documents: a document matches
    when the field is a string, or an array holding a string, that begins
    with the prefix; $unwind gives each element; the second $match keeps
    those that match in the same sense; grouped and sorted (strings by
    code point, which is UTF-8 byte order)."""
    pattern = re.compile("^" + re.escape(prefix))

    def matches(value):
        if isinstance(value, str):
            return pattern.match(value) is not None
        if isinstance(value, list):
            return any(isinstance(e, str) and pattern.match(e) is not None for e in value)
        return False

    found = set()
    for doc in docs:
        value = doc.get("t")
        if not matches(value):
            continue
        for element in (value if isinstance(value, list) else [value]):
            if matches(element):
                assert isinstance(element, str), "nested arrays are not part of this catalogue"
                found.add(element)
    return [{"_id": w} for w in sorted(found, key=lambda w: w.encode("utf-8"))]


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

        db = client["pymongo_words_by_prefix"]
        db.drop_collection("indexed")
        db.drop_collection("plain")
        vocabulary = ["door", "do", "dog", "doors", "dot", "d.o", "d+o", "d*", "(door)", "[do]", "{d}", "$do", "^do", "d|o",
                      "d\\o", "d?", "a.b", "a.c", "#tag", "été", "étage", "über", "日本", "日", "Dog", "DOOR", "crème", "x"]
        rng = random.Random(41)
        docs = []
        for i in range(400):
            docs.append({"_id": i, "t": [rng.choice(vocabulary) for _ in range(rng.randint(1, 5))]})
        docs += [{"_id": 1000, "t": "dog house"}, {"_id": 1001, "t": []}, {"_id": 1002},
                 {"_id": 1003, "t": [1, None, {"w": "dog"}, True, "dove"]}]
        db.indexed.insert_many(docs)
        db.plain.insert_many(docs)
        db.indexed.create_index([("t", pymongo.ASCENDING)])

        prefixes = ["d", "do", "doo", "d.", "d+", "d*", "(", "[", "{", "$", "^", "d|", "d\\", "d?", "a.", "#",
                    "é", "ét", "ü", "日", "D", "DO", "x", "nothing-begins-so"]
        failures = 0
        for prefix in prefixes:
            want = expected_words(docs, prefix)
            for name in ("indexed", "plain"):
                got = list(db[name].aggregate(words_pipeline(prefix)))
                if got != want:
                    failures += 1
                    print("prefix %r on %s: got %r, want %r" % (prefix, name, got, want))
        if failures:
            print("%d answers differ" % failures)
            return 1
        print("%d prefixes answered alike with and without the index" % len(prefixes))
        return 0
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=30)
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
