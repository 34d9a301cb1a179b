/* Create Procedure... */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE PROCEDURE DBO.A 
 AS
begin Return 0 end
GO

CREATE PROCEDURE DBO.B 
 AS
begin Return 0 end
GO


/* Restore proc. body: A */
ALTER PROCEDURE DBO.A 
 AS BEGIN EXEC dbo.B END
GO

/* Restore proc. body: B */
ALTER PROCEDURE DBO.B 
 AS BEGIN EXEC dbo.A END
GO
