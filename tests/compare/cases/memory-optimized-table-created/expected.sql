/* Create Table... */
SET QUOTED_IDENTIFIER ON
GO

SET ANSI_NULLS ON
GO

CREATE TABLE DBO.CART(ID INTEGER NOT NULL,
USERID INTEGER NOT NULL,
CREATED DATETIME2 NOT NULL,
CONSTRAINT PK_CART PRIMARY KEY NONCLUSTERED HASH (ID) WITH (BUCKET_COUNT = 1024),
INDEX IX_CREATED (CREATED),
INDEX IX_USER NONCLUSTERED HASH (USERID) WITH (BUCKET_COUNT = 512))
WITH (MEMORY_OPTIMIZED = ON, DURABILITY = SCHEMA_ONLY)
GO



/* Alter table options... */
/* Table DBO.ORDERS becomes memory-optimized: needs a table rebuild, which copies every row; not written without the column-position rebuild option, nor for a versioned table */
