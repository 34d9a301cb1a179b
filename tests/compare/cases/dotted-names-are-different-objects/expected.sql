/* Drop Index... */
DROP INDEX IX ON [DBO.A].B
GO


/* Create Table... */
CREATE TABLE DBO.[A.B](ID INTEGER NOT NULL,
X INTEGER NULL)
GO



/* Drop tables... */
DROP TABLE [DBO.A].B
GO


/* Create index... */
CREATE INDEX IX ON DBO.[A.B](X)
GO


DROP SCHEMA [DBO.A]
GO
