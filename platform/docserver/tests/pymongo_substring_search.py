#!/usr/bin/env python3
"""The search's regexes asked through pymongo over a field with a text index
(which our server answers from the text index's substring index) and over
the same documents without one (a scan): the same documents in the same
order, sorted or not, counted alike. The patterns take the shapes the
application's search sends: one word, look-aheads of two and three words,
a minus word, thesaurus alternatives between blanks, word boundaries, one
pattern a word; words of one to three and more letters, upper case,
accents, other scripts, metacharacters typed in a word, words found
nowhere, and a few thousand words drawn from a Zipf-spread vocabulary.
Runs against the mongod given as the first argument, started on a private
folder and port, or against the server at DOCSERVER_TEST_URI."""

import os
import random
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


def regex(pattern):
    return bson.regex.Regex(pattern, "")


def one_word(word):
    return ["(?i)(" + escaped(word) + ")"]


def look_aheads(words, minus=()):
    parts = ["(?=.*" + escaped(w) + ")" for w in words] + ["(?!.*" + escaped(w) + ")" for w in minus]
    return ["(?i)^" + "".join(parts) + ".*$"]


def thesaurus(word, alternatives):
    return ["(?i)(" + "|".join([escaped(word)] + [" " + escaped(a) + " " for a in alternatives]) + ")"]


def per_word(words):
    return ["(?i)(" + escaped(w) + ")" for w in words]


def search_filter(patterns, extra=None):
    """The application's filter: its scope, the filters, then the regexes."""
    conditions = [{"$or": [{"userId": "system"}, {"userId": "u1"}]}]
    if extra is not None:
        conditions.append(extra)
    conditions.append({"$and": [{"searchable": {"$in": [regex(p) for p in patterns]}}]})
    return {"$and": conditions}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_vocabulary(rng):
    words = ["door", "slam", "dog", "bark", "hound", "puppy", "wolf", "growl", "night", "rain", "thunder", "do", "d",
             "café", "CAFÉ", "cafe", "été", "ÉTÉ", "crème", "brûlée", "jalapeño", "naïve", "Straße", "日本語", "日本",
             "c++", "a.b", "(x)", "[tag]", "50$", "a-b/c", "#hash", "what?", "x|y", "\\path", "{set}", "^up", "Dog",
             "DOOR", "\u212aelvin", "kelvin"]
    syllables = ["ka", "lo", "mi", "ter", "von", "sha", "ri", "bel", "dor", "an", "ex", "qu", "zi", "pra", "nel"]
    while len(words) < 1500:
        words.append("".join(rng.choice(syllables) for _ in range(rng.randint(2, 4))))
    weights = [1.0 / (r + 1) ** 0.9 for r in range(len(words))]
    return words, weights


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

        db = client["pymongo_substring_search"]
        for name in ("indexed", "plain"):
            db.drop_collection(name)
            db[name].create_index([("k", pymongo.DESCENDING)])
            db[name].create_index([("userLib", pymongo.DESCENDING)])
        db.indexed.create_index([("searchable", pymongo.TEXT)])

        rng = random.Random(55)
        vocabulary, weights = make_vocabulary(rng)
        docs = []
        for i in range(3000):
            text = " ".join(rng.choices(vocabulary, weights, k=rng.randint(3, 30)))
            docs.append({"_id": i, "userId": "u1" if i % 5 else "system", "k": i % 11, "userLib": ["c%d" % (i % 4)],
                         "searchable": text})
        docs += [{"_id": 5000, "userId": "u1", "k": 1, "searchable": ["cat", "dog bark"]},
                 {"_id": 5001, "userId": "u1", "k": 2, "searchable": regex("(?i)(dog)")},
                 {"_id": 5002, "userId": "u1", "k": 3},
                 {"_id": 5003, "userId": "u1", "k": 4, "searchable": 42},
                 {"_id": 5004, "userId": "u1", "k": 5, "searchable": ""}]
        # written in batches, as the store's bulk writes are, then rewritten and removed in part
        for name in ("indexed", "plain"):
            for start in range(0, len(docs), 500):
                db[name].insert_many(docs[start:start + 500])
            db[name].bulk_write([pymongo.UpdateOne({"_id": i}, {"$set": {"searchable": "rewritten dog %d" % i}})
                                 for i in range(0, 3000, 97)])
            db[name].bulk_write([pymongo.UpdateOne({"_id": 9000 + i}, {"$set": {"searchable": "upserted puppy bark", "userId": "u1",
                                                                                "k": i}}, upsert=True) for i in range(20)])
            db[name].delete_many({"_id": {"$in": list(range(1, 3000, 89))}})

        table = [one_word(w) for w in ["dog", "DOG", "do", "d", "bark", "café", "CAFÉ", "cafe", "ÉTÉ", "été", "straße",
                                       "日本語", "日本", "c++", "a.b", "(x)", "[tag]", "50$", "a-b/c", "#hash", "what?",
                                       "x|y", "\\path", "{set}", "^up", "kelvin", "KELVIN", "zzqqzz"]]
        table += [look_aheads(["dog", "bark"]), look_aheads(["dog", "bark", "night"]), look_aheads([], ["dog"]),
                  look_aheads(["bark"], ["dog"]), look_aheads(["do", "ba"]),
                  thesaurus("dog", ["hound", "puppy", "wolf"]), thesaurus("thunder", ["rain"]),
                  ["(?i)^(?=.*dog|.* hound |.* puppy )(?=.*bark|.* growl ).*$"],
                  ["(?i)( dog )"], ["(?i)( dog)"], ["(?i)(dog )"], ["(?i)(\\bdog\\b)"],
                  per_word(["dog", "bark"]), per_word(["dog", "ba"]), ["dog"], ["Dog"]]
        for _ in range(3000):
            w = rng.choices(vocabulary, weights)[0]
            other = rng.choices(vocabulary, weights)[0]
            shape = rng.randrange(4)
            if shape == 0:
                table.append(one_word(w))
            elif shape == 1:
                table.append(look_aheads([w, other]))
            elif shape == 2:
                table.append(thesaurus(w, [other, rng.choices(vocabulary, weights)[0]]))
            else:
                table.append(per_word([w, other]))

        failures = 0
        for n, patterns in enumerate(table):
            checks = [("natural", search_filter(patterns), None, 0)]
            if n < 60 or n % 25 == 0:
                checks += [("first 50", search_filter(patterns), None, 50),
                           ("by k", search_filter(patterns), [("k", pymongo.ASCENDING)], 0),
                           ("by k, backwards, 20", search_filter(patterns), [("k", pymongo.DESCENDING)], 20),
                           ("in a collection", search_filter(patterns, {"userLib": {"$in": ["c1"]}}), None, 0),
                           ("bare", {"searchable": regex(patterns[0])}, None, 0)]
            for label, query, sort, limit in checks:
                answers = []
                for name in ("indexed", "plain"):
                    cursor = db[name].find(query, {"_id": 1}, limit=limit)
                    if sort is not None:
                        cursor = cursor.sort(sort)
                    answers.append([d["_id"] for d in cursor])
                if answers[0] != answers[1]:
                    failures += 1
                    if failures < 20:
                        print("%s %r: with the index %r, scanning %r" % (label, patterns, answers[0][:20], answers[1][:20]))
            if n < 60:
                counts = [db[name].count_documents(search_filter(patterns)) for name in ("indexed", "plain")]
                if counts[0] != counts[1]:
                    failures += 1
                    print("count %r: %r" % (patterns, counts))

        if failures:
            print("%d answers differ" % failures)
            return 1
        print("%d patterns answered alike with and without the text index" % len(table))
        return 0
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=30)
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
