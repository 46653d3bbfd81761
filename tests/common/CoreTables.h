// The tables the program itself relies on in every application database, as a
// definition file declares them (UTF-8), for definitions that tests write.
#pragma once

inline const char *const kCoreTables = R"xml(
        <bry>
          <columns>
            <Verzia Type="INTEGER DEFAULT 0"/><DataID Type="INTEGER DEFAULT 0"/>
            <Poznamka Type="VARCHAR DEFAULT ''"/><Rok Type="INTEGER DEFAULT 0"/>
            <MesUzavierka Type="INTEGER DEFAULT 0"/>
          </columns>
        </bry>
        <user>
          <settings Caption="Užívatelia"/>
          <columns>
            <Nazov Type="VARCHAR DEFAULT ''"/><Name Type="VARCHAR DEFAULT ''"/>
            <Password Type="VARCHAR DEFAULT ''"/><Forbidden Type="VARCHAR DEFAULT ''"/>
          </columns>
          <indexes><ixName Unique="1"><Name/></ixName></indexes>
        </user>
        <_nastavenie>
          <columns><Nazov Type="VARCHAR DEFAULT ''"/><Hodnota Type="VARCHAR DEFAULT ''"/></columns>
          <indexes><ixNazov Unique="1"><Nazov/></ixNazov></indexes>
        </_nastavenie>
        <Legislativa>
          <columns>
            <Kod Type="VARCHAR DEFAULT ''"/><DatumOD Type="INTEGER DEFAULT 0"/>
            <DatumDO Type="INTEGER DEFAULT 99999999"/><Hodnota Type=""/>
          </columns>
        </Legislativa>
)xml";
