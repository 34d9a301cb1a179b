ALTER TABLE DBO.C DROP CONSTRAINT PK_C
GO

/* Alter table options... */
/* Table DBO.H moves from file group PRIMARY to DATA2 (a table without a clustered index): needs a table rebuild, which copies every row; not written without the column-position rebuild option */

/* Alter index (Drop, Create)... */
DROP INDEX CX_I ON DBO.I
GO

SET QUOTED_IDENTIFIER ON
GO

SET ANSI_NULLS ON
GO

CREATE CLUSTERED INDEX CX_I ON DBO.I(ID)
ON DATA2
GO


/* Create Primary Key... */
ALTER TABLE DBO.C ADD CONSTRAINT PK_C PRIMARY KEY (ID) ON DATA2
GO
