/* Alter table options... */
/* Table DBO.C storage (partition scheme, TEXTIMAGE_ON, FILESTREAM_ON) changes: needs a table rebuild, which copies every row; not written without the column-position rebuild option */

/* Alter table options... */
ALTER TABLE DBO.A SET (LOCK_ESCALATION = AUTO)
GO

ALTER TABLE DBO.A REBUILD PARTITION = ALL WITH (DATA_COMPRESSION = PAGE)
GO

ALTER TABLE DBO.B SET (LOCK_ESCALATION = TABLE)
GO

ALTER TABLE DBO.B REBUILD PARTITION = ALL WITH (DATA_COMPRESSION = NONE)
GO

