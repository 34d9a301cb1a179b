/* Drop table-fields... */
DROP INDEX IX_OLD_HIDE ON DBO.T
GO

ALTER TABLE DBO.T DROP COLUMN OLD
GO


/* Create index... */
/* index IX_OLD_HIDE on T is left out by the name filter; this script drops it and cannot create it again: its column OLD is gone */

DROP TRIGGER DBO.TR_HIDE
GO

ALTER TABLE DBO.U DROP CONSTRAINT FK_HIDE
GO

ALTER TABLE DBO.T DROP CONSTRAINT PK_T
GO

CREATE TABLE DBO.QVR$T(ID INTEGER NOT NULL,
A INTEGER NULL,
B INTEGER NULL)
GO

insert into DBO.QVR$T(ID, A, B)
select ID, A, B from DBO.T
GO

IF (SELECT COUNT_BIG(*) FROM DBO.QVR$T) = (SELECT COUNT_BIG(*) FROM DBO.T)
DROP TABLE DBO.T
GO

CREATE TABLE DBO.T(ID INTEGER NOT NULL,
A INTEGER NULL,
B INTEGER NULL)
GO


IF NOT EXISTS (SELECT * FROM DBO.T)
insert into DBO.T(ID, A, B)
select ID, A, B from DBO.QVR$T
GO

IF (SELECT COUNT_BIG(*) FROM DBO.T) = (SELECT COUNT_BIG(*) FROM DBO.QVR$T)
DROP TABLE DBO.QVR$T
GO

/* Create index... */
SET QUOTED_IDENTIFIER ON
GO

SET ANSI_NULLS ON
GO

CREATE INDEX IX_HIDE ON DBO.T(A)
  INCLUDE (B)
GO

exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'kept', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'T', @level2type=N'INDEX', @level2name=N'IX_HIDE';
GO


/* Create Primary Key... */
ALTER TABLE DBO.T ADD CONSTRAINT PK_T PRIMARY KEY (ID)
GO

/* Create Foreign Key... */
ALTER TABLE DBO.U ADD CONSTRAINT FK_HIDE FOREIGN KEY (TID) REFERENCES DBO.T (ID)
GO

/* Create Check... */
ALTER TABLE DBO.T ADD CONSTRAINT CK_HIDE CHECK(A > 0)
GO

/* Create dropped views and triggers again... */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE TRIGGER DBO.TR_HIDE ON DBO.T
 FOR DELETE
 AS
RETURN
GO

exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'on T', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'T', @level2type=N'TRIGGER', @level2name=N'TR_HIDE';
GO

