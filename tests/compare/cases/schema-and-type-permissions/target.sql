CREATE SCHEMA app
GO
CREATE TYPE app.Phone FROM varchar(20) NULL
GO
CREATE PROCEDURE app.GetOne AS SELECT 1
GO
CREATE ROLE Callers
GO
CREATE ROLE Readers
GO
-- the schema-wide permission in the target is on the procedure only
GRANT EXECUTE ON app.GetOne TO Callers
GRANT CONTROL ON SCHEMA::app TO Readers
GO
