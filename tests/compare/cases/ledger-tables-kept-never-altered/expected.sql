/* Create Table... */
CREATE TABLE DBO.EVENTS(ID INTEGER NOT NULL)
WITH (LEDGER = ON (APPEND_ONLY = ON))
GO



/* Alter table options... */
/* Ledger table DBO.AUDIT is no longer a ledger table: a ledger table cannot be altered so; only dropping it (with its rows) and creating it anew would. Not written */
/* Table DBO.PLAIN becomes a ledger table: needs a table rebuild, which copies every row; not written without the column-position rebuild option */

/* Drop tables... */
DROP TABLE DBO.OLD
GO

