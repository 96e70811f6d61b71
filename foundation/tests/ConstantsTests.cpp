#include "SharedConstants.h"

#include <gtest/gtest.h>

TEST (DatabaseFieldNames, ConstantsStoredUnderOtherNames)
{
    EXPECT_EQ (metadata::uuid.toString(), "marlUUID");
    EXPECT_EQ (metadata::iXMLDump.toString(), "iXML");
    EXPECT_EQ (metadata::documentVersion.toString(), "version");
    EXPECT_EQ (metadata::bwavOriginiatorRef.toString(), "bwavOriginatorRef");
}
